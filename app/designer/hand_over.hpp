#pragma once
// The form's stimulus handed over to the other front ends, each text written from the parameter
// table: a command line of `kestravel-render spiral`, a line of its batches, a Python call and an
// Octave call of kestravel_write. Each draws the same files as the designer's save of the same
// form.

#include "app/designer/form_check.hpp"

#include <string>

namespace kestravel::designer {

// `kestravel-render spiral --key value ...`, quoted for a POSIX shell.
std::string command_line(const FormTexts& texts);

// {"key": "text", ...}: the given fields, flags as booleans.
std::string batch_line(const FormTexts& texts);

// `kestravel.write(path=..., key=value, ...)`, each value in the form Python takes.
std::string python_call(const FormTexts& texts);

// `kestravel_write(FILE, 'name', value, ...)` with every given entry of the table, each value in
// the form Octave takes; a form without a record then deletes the one kestravel_write writes.
std::string octave_call(const FormTexts& texts);

// A text as one word of a POSIX shell.
std::string shell_word(const std::string& text);

} // namespace kestravel::designer
