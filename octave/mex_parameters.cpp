// kestravel_parameters: the core's parameter table as a struct array, for scripts that build
// their own dialogs or checks from it.

#include "grating/spiral/parameters.hpp"
#include "mex_calls.hpp"
#include "mex_error.hpp"
#include "mex_wording.hpp"

#include <cstddef>
#include <string>

namespace kestravel::mex {
namespace {

// A string_view need not end in a null character, which mxCreateString relies on to find the end;
// the std::string copy supplies it.
mxArray* string(std::string_view text) {
    return mxCreateString(std::string(text).c_str());
}

} // namespace

void parameters_call(int nlhs, mxArray* plhs[], Inputs args) {
    constexpr std::string_view function = "kestravel_parameters";
    check_outputs(function, nlhs, 1);
    if (!args.empty()) throw bad_call(function, "takes no arguments");
    const auto table = stimulus_parameters();
    const char* fields[] = {"name",    "key",  "kind", "group",  "value_name",
                            "default", "unit", "help", "choices"};
    // One row per parameter, N x 1. The 9 is the length of the fields array above and has to
    // change with it; table[0] becomes element 1 in the script.
    mxArray* out = mxCreateStructMatrix(static_cast<mwSize>(table.size()), 1, 9, fields);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Parameter& p = table[i];
        const auto at = static_cast<mwIndex>(i);
        mxSetField(out, at, "name", string(pair_name(p)));
        mxSetField(out, at, "key", string(p.key));
        mxSetField(out, at, "kind", string(value_kind_name(p.kind)));
        mxSetField(out, at, "group", string(parameter_group_name(p.group)));
        mxSetField(out, at, "value_name", string(p.value_name));
        // The default is handed over as text, like the other fields except choices, so a script
        // converts numbers itself.
        mxSetField(out, at, "default", string(p.fallback));
        mxSetField(out, at, "unit", string(p.unit));
        mxSetField(out, at, "help", string(p.help));
        // A parameter without choices gets a 1 x 0 cell, so a script can take numel of it or loop
        // over it without a special case.
        mxArray* choices = mxCreateCellMatrix(1, static_cast<mwSize>(p.choices.size()));
        for (std::size_t c = 0; c < p.choices.size(); ++c)
            mxSetCell(choices, static_cast<mwIndex>(c), string(p.choices[c]));
        mxSetField(out, at, "choices", choices);
    }
    plhs[0] = out;
}

} // namespace kestravel::mex
