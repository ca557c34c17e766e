#pragma once
// Writing the picture to a BMP file without ever leaving a half-written file behind.

#include "grating/picture.hpp"

#include <string>

namespace kestravel {

// Writes the picture's BMP bytes to the file named by full_path, replacing an existing file.
// A regular file (or a new one) is written to a temporary file beside it, then renamed over it,
// so on any failure the previous file stays intact and no partial file remains. A symbolic link
// is followed: the file it points to is replaced. A device or a pipe is written directly.
// Failures throw kestravel::Error: "ファイル <full_path> を作成できません" when the file cannot be
// created, "ストリームへの書き込みエラー" when writing it fails.
void write_picture_file(const std::string& full_path, const Picture& picture);

} // namespace kestravel
