#pragma once
// The full path of an output file, as its error messages name it.

#include <string>

namespace kestravel::render {

// A relative path is taken from the current directory. "." components and repeated slashes are
// dropped; ".." is kept, since it need not undo a symbolic link.
std::string full_path(const std::string& path);

} // namespace kestravel::render
