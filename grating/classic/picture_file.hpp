#pragma once
// Writing the picture to a BMP file without ever leaving a half-written file behind.

#include "grating/classic/picture.hpp"

#include <atomic>
#include <string>

namespace kestravel {

// Writes the picture's BMP bytes to the file named by `path` through an OutputFile
// (grating/output/output_file.hpp): a regular file, or a new one, is replaced atomically through
// a temporary file beside it; a device or a pipe is written directly; an existing file in a
// directory the user cannot write to is written in place. A relative path is opened from the
// current directory; `shown_path` (normally the full path) is what messages name.
// Failures throw kestravel::Error: "ファイル <shown_path> を作成できません" when the file cannot be
// created, "ストリームへの書き込みエラー" when writing it fails; with `stop`, Stopped once the flag
// is set while waiting for a pipe's reader.
void write_picture_file(const std::string& path, const std::string& shown_path,
                        const Picture& picture, const std::atomic<int>* stop = nullptr);

// The same, for a full path, which messages show as it is.
void write_picture_file(const std::string& full_path, const Picture& picture);

} // namespace kestravel
