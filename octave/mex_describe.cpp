// kestravel_describe: the derived values of a stimulus as the core resolves them, as a struct
// with the fields of Python's describe().

#include "grating/spiral/model.hpp"
#include "mex_arguments.hpp"
#include "mex_calls.hpp"
#include "mex_warnings.hpp"
#include "mex_wording.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kestravel::mex {
namespace {

// An absent value becomes a 0 x 0 double rather than a missing field, so scripts can read k, phi,
// p and alias_radius from any result and test them with isempty.
mxArray* optional_number(const std::optional<double>& value) {
    return value ? mxCreateDoubleScalar(*value) : mxCreateDoubleMatrix(0, 0, mxREAL);
}

mxArray* row(double x, double y) {
    mxArray* out = mxCreateDoubleMatrix(1, 2, mxREAL);
    double* data = static_cast<double*>(mxGetData(out));
    data[0] = x;
    data[1] = y;
    return out;
}

} // namespace

void describe_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view function = "kestravel_describe";
    constexpr std::string_view options[] = {"radius"};
    check_outputs(function, nlhs, 1);
    const Pairs pairs = read_pairs(function, args, stimulus_parameter, options);
    std::optional<double> radius;
    // An empty radius ([]) counts as not given: it skips the range check, and local_frequency is
    // left out of the struct.
    if (const mxArray* value = pairs.option("radius"); value && !mxIsEmpty(value)) {
        radius = real_of(function, "radius", value);
        // Written as !(x > 0) rather than x <= 0 so that NaN, for which both comparisons are
        // false, is refused too.
        if (!(*radius > 0)) throw bad_value(function, "'radius' must be greater than 0");
    }
    SpiralModel model;
    try {
        model = resolve(pairs.stimulus.params);
    } catch (const Refused& e) {
        throw refused(function, e.refusal());
    }
    warn_background_only(function, model);

    // The names must be complete before the struct is created, and each condition here is repeated
    // at its mxSetField below: a value set under a name the struct lacks would not be stored. With
    // a radius and ppd but no a_from_sf there are 10 + 2 + 1 = 13 fields.
    std::vector<const char*> fields = {
        "phase",        "n",      "k",          "phi",       "p",
        "alias_radius", "centre", "background", "value_min", "value_max"};
    if (radius) fields.push_back("local_frequency");
    if (model.ppd) fields.push_back("ppd");
    if (model.a_from_sf) fields.push_back("a");
    fields.push_back("size");
    mxArray* out = mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), fields.data());
    mxSetField(out, 0, "phase", mxCreateString(std::string(phase_name(model.phase)).c_str()));
    mxSetField(out, 0, "n", mxCreateDoubleScalar(model.n));
    mxSetField(out, 0, "k", optional_number(model.k_value));
    mxSetField(out, 0, "phi", optional_number(model.phi_degrees));
    mxSetField(out, 0, "p", optional_number(model.p_percent));
    mxSetField(out, 0, "alias_radius", optional_number(model.alias_radius));
    mxSetField(out, 0, "centre", row(model.centre_x, model.centre_y));
    mxSetField(out, 0, "background", mxCreateDoubleScalar(model.background));
    mxSetField(out, 0, "value_min", mxCreateDoubleScalar(model.value_min));
    mxSetField(out, 0, "value_max", mxCreateDoubleScalar(model.value_max));
    if (radius)
        mxSetField(out, 0, "local_frequency",
                   mxCreateDoubleScalar(local_frequency(model, *radius)));
    if (model.ppd) mxSetField(out, 0, "ppd", mxCreateDoubleScalar(*model.ppd));
    if (model.a_from_sf) mxSetField(out, 0, "a", mxCreateDoubleScalar(*model.a_from_sf));
    // Width comes first, the reverse of an array's dimensions: a picture 640 wide and 480 high
    // gives [640 480], while size(img) gives [480 640].
    mxSetField(out, 0, "size", row(model.params.width, model.params.height));
    plhs[0] = out;
}

} // namespace kestravel::mex
