/*
 * Encodes the whole picture in memory, hands the bytes to an OutputFile in one write, and commits
 * last, so a throwing write never reaches the commit.
 */
#include "grating/classic/picture_file.hpp"

#include "grating/output/bmp.hpp"
#include "grating/output/output_file.hpp"

namespace kestravel {

void write_picture_file(const std::string& path, const std::string& shown_path,
                        const Picture& picture, const std::atomic<int>* stop) {
    OutputFile file(path, shown_path, stop);
    file.write(encode_bmp(picture));
    file.commit();
}

void write_picture_file(const std::string& full_path, const Picture& picture) {
    write_picture_file(full_path, full_path, picture);
}

} // namespace kestravel
