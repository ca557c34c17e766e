// A file its user may not write (mode 0444) is refused, not replaced through its directory, by
// every command of the renderer, as QSaveFile refuses it. The renderer runs as "nobody" when the
// tests run as root, since root may write any file.

#include "renderer_process.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestravel::render_test {
namespace {

namespace fs = std::filesystem;

struct ProtectedCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> protected_files; // made 0444, owned by the user the renderer runs as
    const char* error;                        // the line's error, after the work directory
};

class RenderProtectedFile : public testing::TestWithParam<ProtectedCase> {};

TEST_P(RenderProtectedFile, IsRefusedAndLeftAsItWas) {
    const ProtectedCase& c = GetParam();
    Scratch scratch;
    for (const std::string& name : c.protected_files) {
        const fs::path path = scratch.work() / name;
        write_text(path, "kept");
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const std::vector<std::string> before = scratch.work_files();
    Confinement unprivileged;
    unprivileged.unprivileged = true;
    const RunResult run = scratch.run_confined(c.args, unprivileged);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string work = fs::canonical(scratch.work()).string();
    EXPECT_NE(run.out.find(std::string("\"error\":\"ファイル ") + work + "/" + c.error),
              std::string::npos)
        << run.out;
    EXPECT_EQ(scratch.work_files(), before); // nothing new, no temporary file
    for (const std::string& name : c.protected_files) {
        EXPECT_TRUE(read_text(scratch.work() / name) == "kept") << name << " was replaced";
        EXPECT_EQ(fs::status(scratch.work() / name).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RenderProtectedFile,
    testing::Values(
        ProtectedCase{"classic", {"-o", "ro.bmp"}, {"ro.bmp"}, "ro.bmp を作成できません.\"}"},
        ProtectedCase{"spiral",
                      {"spiral", "--size", "8", "-o", "ro.png"},
                      {"ro.png"},
                      "ro.png を作成できません: permission denied\"}"},
        // The record protected: the picture is not written either.
        ProtectedCase{"record",
                      {"spiral", "--size", "8", "-o", "new.png"},
                      {"new.png.json"},
                      "new.png.json を作成できません: permission denied\"}"},
        ProtectedCase{
            "frame",
            {"spiral", "--size", "8", "--frames", "3", "--phase-step", "9", "-o", "f_#.png"},
            {"f_2.png"},
            "f_2.png を作成できません: permission denied\"}"}),
    [](const auto& param) { return param.param.name; });

} // namespace
} // namespace kestravel::render_test
