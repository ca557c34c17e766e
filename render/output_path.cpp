#include "render/output_path.hpp"

#include <filesystem>
#include <system_error>

namespace kestravel::render {

std::string full_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path; // no current directory to resolve against: name it as given

    fs::path cleaned;
    for (const fs::path& part : absolute) {
        if (part == ".") continue;
        cleaned /= part;
    }
    // A trailing "." would otherwise leave the directory's name without its slash.
    if (absolute.filename() == "." && !cleaned.empty() && cleaned.filename() != "") cleaned /= "";
    return cleaned.string();
}

} // namespace kestravel::render
