#pragma once
// The message of the kestravel::Error an action throws.

#include "grating/error.hpp"

#include <string>

namespace kestravel::test_support {

// What the action's Error says, or "no error" when it throws none.
template <typename Action> std::string error_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

} // namespace kestravel::test_support
