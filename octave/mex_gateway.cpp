// kestravel_mex: the one compiled function behind kestravel_spiral.m and its siblings (in the
// private/ directory beside them, so only they call it). Its first argument names the call.
// Errors are raised with error(struct) through the interpreter, so that they carry their
// identifier and the public function's name alone (mexErrMsgIdAndTxt would put this file's name
// first in Octave), and only once every C++ object of the call is destroyed.

#include "grating/error.hpp"
#include "grating/spiral/refusal.hpp"
#include "mex.h"
#include "mex_calls.hpp"
#include "mex_error.hpp"
#include "mex_interrupt.hpp"
#include "mex_warnings.hpp"
#include "mex_wording.hpp"

#include <new>
#include <span>
#include <string>
#include <string_view>

namespace kestravel::mex {

void check_outputs(std::string_view function, int nlhs, int most) {
    if (nlhs > most)
        throw bad_call(function, "gives at most " + std::to_string(most) + " output" +
                                     (most == 1 ? "" : "s"));
}

namespace {

struct Call {
    std::string_view name;
    void (*run)(int nlhs, mxArray* plhs[], Inputs args);
};

constexpr Call calls[] = {
    {"spiral", spiral_call}, {"frames", frames_call},         {"describe", describe_call},
    {"save", save_call},     {"parameters", parameters_call}, {"write", write_call},
};

// Runs the call; false with the error's identifier and message when it failed (or was
// interrupted: identifier "kestravel:interrupted").
bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], std::string& identifier,
         std::string& message) {
    std::string function = "kestravel_mex";
    try {
        if (nrhs < 1 || !mxIsChar(prhs[0]))
            throw bad_call(function, "is called by kestravel_spiral and its siblings; call those");
        char name[32] = {};
        mxGetString(prhs[0], name, sizeof name);
        for (const Call& call : calls)
            if (call.name == name) {
                function = "kestravel_" + std::string(call.name);
                call.run(nlhs, plhs, Inputs(prhs + 1, static_cast<std::size_t>(nrhs - 1)));
                return true;
            }
        throw bad_call(function, "has no call '" + std::string(name) + "'");
    } catch (const MexError& e) {
        identifier = e.identifier();
        message = e.what();
    } catch (const Refused& e) {
        const MexError error = refused(function, e.refusal());
        identifier = error.identifier();
        message = error.what();
    } catch (const Error& e) {
        identifier = "kestravel:failed";
        message = function + ": " + e.message();
    } catch (const std::bad_alloc&) {
        identifier = "kestravel:outOfMemory";
        message = function + ": out of memory";
    } catch (const Interrupted&) {
        identifier = "kestravel:interrupted";
        message = function + ": interrupted";
    }
    return false;
}

} // namespace
} // namespace kestravel::mex

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    mxArray* error = nullptr;
    {
        std::string identifier;
        std::string message;
        kestravel::mex::forget_warnings();
        if (kestravel::mex::run(nlhs, plhs, nrhs, prhs, identifier, message)) {
            kestravel::mex::raise_warnings();
            return;
        }
        kestravel::mex::forget_warnings();
        // The interpreter's own Ctrl-C, with every C++ object of the call gone.
        if (identifier == "kestravel:interrupted") kestravel::mex::handle_interrupt();
        const char* fields[] = {"message", "identifier"};
        error = mxCreateStructMatrix(1, 1, 2, fields);
        mxSetField(error, 0, "message", mxCreateString(message.c_str()));
        mxSetField(error, 0, "identifier", mxCreateString(identifier.c_str()));
    }
    // Does not return.
    mexCallMATLAB(0, nullptr, 1, &error, "error");
}
