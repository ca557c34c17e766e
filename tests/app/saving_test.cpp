// Save and Save As: the dialog, the current file name, and the BMP file itself.

#include "app/save_dialog.hpp"
#include "grating/output/bmp.hpp"
#include "main_window_fixture.hpp"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace kestravel::app::testing {
namespace {

namespace fs = std::filesystem;

// Reads four bytes, lowest first: E6 71 0B 00 gives 0x000B71E6, which is 750054. The bytes are
// widened to 32 unsigned bits before shifting, so the top one cannot shift into a sign bit. The
// caller makes sure that offset + 3 is inside the vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Lists whatever is in the directory, so a left-over temporary file shows up too. Sorted because
// directory_iterator promises no order.
std::vector<std::string> names_in(const QString& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.toStdString()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Changes the process's current directory for one test, and back.
class CurrentDirectory {
  public:
    // The old directory is read in the initializer, before the body changes it.
    explicit CurrentDirectory(const QString& directory) : saved_(QDir::currentPath()) {
        QDir::setCurrent(directory);
    }
    ~CurrentDirectory() { QDir::setCurrent(saved_); }
    // Not copyable, since a copy would restore the directory a second time, at its own end of
    // life.
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    QString saved_;
};

// The order of the members matters: window refers into fixture and so must follow it, and
// destruction in reverse order removes the window before the directory it saved into.
class Saving : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    MainWindowFixture fixture;
    MainWindow& window = fixture.window();

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
};

// Checks the header and some pixels by hand first, because comparing with encode_bmp alone would
// accept a mistake made by the encoder itself.
TEST_F(Saving, TheDefaultPictureAsBmpBytes) {
    ASSERT_TRUE(dir.isValid());
    fixture.answers.push_back(confirm(dir.filePath("default.bmp")));
    window.saveAsAction->trigger();

    const std::vector<std::uint8_t> bytes = read_file(path("default.bmp"));
    // 54 header bytes plus three bytes for each of the 500 by 500 pixels: 54 + 750000 = 750054.
    // Fatal, because the offsets below rely on the size.
    ASSERT_EQ(bytes.size(), 54u + 3u * 500u * 500u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Offset, width in bytes and expected value. The fields run from 2 to 53 without a gap, right
    // up to the first pixel at 54.
    const struct {
        std::size_t offset;
        int size;
        std::uint32_t value;
    } header[] = {{2, 4, 750054},  {6, 2, 0},    {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
                  {18, 4, 500},    {22, 4, 500}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0},
                  {34, 4, 750000}, {38, 4, 0},   {42, 4, 0}, {46, 4, 0},  {50, 4, 0}};
    for (const auto& field : header) {
        SCOPED_TRACE(field.offset);
        EXPECT_EQ(field.size == 4 ? u32_at(bytes, field.offset) : u16_at(bytes, field.offset),
                  field.value);
    }
    // Bottom row first, blue-green-red: pixels against the core's own default picture.
    const Picture expected = core_draw(&draw_k_based, Fields{}).picture;
    for (const auto& [x, y] :
         {std::pair{0, 0}, {375, 125}, {100, 400}, {250, 0}, {0, 250}, {499, 499}, {250, 250}}) {
        // A row takes 500 * 3 = 1500 bytes, already a multiple of four, so there is no padding.
        // For x = 100, y = 400 the offset is 54 + 99 * 1500 + 300 = 148854.
        const std::size_t at =
            54 + static_cast<std::size_t>(499 - y) * 1500 + 3 * static_cast<std::size_t>(x);
        // The colour is packed with blue in the low byte and red from bit 16 up. Red is compared
        // without a mask, so bits above it must be zero.
        const std::uint32_t colour = expected.colour(x, y);
        EXPECT_EQ(bytes[at], colour & 0xFF) << x << "," << y;
        EXPECT_EQ(bytes[at + 1], (colour >> 8) & 0xFF);
        EXPECT_EQ(bytes[at + 2], colour >> 16);
    }
    // With the layout settled by the samples, this covers the remaining pixels.
    EXPECT_EQ(bytes, encode_bmp(expected));
    EXPECT_EQ(window.currentFileName(), dir.filePath("default.bmp"));
    EXPECT_TRUE(fixture.error_boxes.empty());
}

TEST_F(Saving, SaveBeforeAnySaveAsAsksThenWritesSilently) {
    fixture.answers.push_back(confirm(dir.filePath("a.bmp")));
    window.saveAction->trigger();
    ASSERT_EQ(fixture.dialogs.size(), 1u);
    ASSERT_TRUE(fs::exists(path("a.bmp")));

    // A new picture, saved again without a question: the file holds the new picture.
    window.phiField->setText("30");
    // No second answer is queued, so if the save below asked again, the fixture would report it as
    // well as the dialog count.
    window.phiDrawButton->click();
    window.saveAction->trigger();
    EXPECT_EQ(fixture.dialogs.size(), 1u);
    EXPECT_EQ(read_file(path("a.bmp")), encode_bmp(window.picture()));
    // The directory holds the one file, so saving twice left nothing else beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.bmp"});
}

TEST_F(Saving, ManualSaveButtonAndMenuItemBothAsk) {
    fixture.answers.push_back(confirm(dir.filePath("one")));
    window.manualSaveButton->click();
    fixture.answers.push_back(confirm(dir.filePath("two")));
    window.saveAsAction->trigger();
    EXPECT_EQ(fixture.dialogs.size(), 2u);
    // The last confirmed name becomes the current one, whichever of the two controls asked for it.
    EXPECT_EQ(window.currentFileName(), dir.filePath("two"));
    EXPECT_EQ(read_file(path("one")), read_file(path("two")));
}

TEST_F(Saving, AnExistingFileIsReplacedWithoutAQuestion) {
    {
        // Its own scope closes the stream, so the old text is on disk before the window saves over
        // it. The comparison below covers the whole file, so no old bytes may remain.
        std::ofstream old(path("old.bmp"));
        old << "an older file";
    }
    fixture.answers.push_back(confirm(dir.filePath("old.bmp")));
    window.manualSaveButton->click();
    EXPECT_EQ(read_file(path("old.bmp")), encode_bmp(window.picture()));
    EXPECT_TRUE(fixture.error_boxes.empty());
}

TEST_F(Saving, ANameTypedWithoutExtensionStaysWithoutOne) {
    // Must come before the window below, which takes its starting directory when it is built. The
    // fixture of the test class already exists by now and would open its dialog elsewhere, hence a
    // second one.
    const CurrentDirectory in_dir(dir.path());
    MainWindowFixture here; // its dialog opens in the temporary directory
    // A bare name, so the directory must come from the dialog; the current file name is then the
    // full path.
    here.answers.push_back(confirm("picture"));
    here.window().manualSaveButton->click();
    EXPECT_EQ(here.window().currentFileName(), dir.filePath("picture"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"picture"});
    EXPECT_EQ(read_file(path("picture")).size(), bmp_file_size);
}

TEST_F(Saving, CancelChangesNothing) {
    fixture.answers.push_back(cancel());
    // Both ways of asking are tried, and both cancels must leave the name empty and the directory
    // without files.
    window.manualSaveButton->click();
    EXPECT_TRUE(window.currentFileName().isEmpty());
    EXPECT_TRUE(names_in(dir.path()).empty());
    // Save still asks, since no name was confirmed.
    fixture.answers.push_back(cancel());
    window.saveAction->trigger();
    EXPECT_EQ(fixture.dialogs.size(), 2u);
    EXPECT_TRUE(fixture.error_boxes.empty());
}

TEST_F(Saving, TheDialogStartsInTheStartUpDirectoryThenOffersTheLastPath) {
    const QString start_up = QDir::currentPath();
    // The reverse order of the test above: the window is built first and the current directory
    // changes afterwards, so the dialog must still open in start_up.
    MainWindowFixture here;
    const CurrentDirectory elsewhere(dir.path()); // a later change of it does not matter
    QFileDialog& dialog = here.window().saveDialog->dialog();
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);

    // Confirming a full path moves the dialog to that directory. The second dialog is cancelled,
    // but the fixture has recorded by then what it offered.
    here.answers.push_back(confirm(dir.filePath("first.bmp")));
    here.window().manualSaveButton->click();
    here.answers.push_back(cancel());
    here.window().manualSaveButton->click();
    ASSERT_EQ(here.dialogs.size(), 2u);
    EXPECT_EQ(here.dialogs[0].directory, start_up);
    EXPECT_EQ(here.dialogs[1].directory, dir.path());
    EXPECT_EQ(here.dialogs[1].selected, QStringList{dir.filePath("first.bmp")});
    // Cancelling kept the current file name.
    EXPECT_EQ(here.window().currentFileName(), dir.filePath("first.bmp"));
}

// Cutting the separator from "/" would leave an empty path, so the root is the exception.
TEST(InitialDirectory, DropsATrailingSeparatorButKeepsTheRoot) {
    EXPECT_EQ(initial_directory("/home/user/"), "/home/user");
    EXPECT_EQ(initial_directory("/home/user"), "/home/user");
    EXPECT_EQ(initial_directory("/"), "/");
}

TEST_F(Saving, AfterAFailedDrawTheLastCompletedPictureIsSaved) {
    window.phiField->setText("30");
    window.phiDrawButton->click();
    // Copied, since the failed draw below must not be able to alter what the file is compared
    // with.
    const Picture completed = window.picture();
    window.kField->setText("0");
    window.kDrawButton->click(); // stops on the division by zero
    ASSERT_EQ(fixture.error_boxes.size(), 1u);

    fixture.answers.push_back(confirm(dir.filePath("after.bmp")));
    window.manualSaveButton->click();
    Fields phi30;
    phi30.phi = "30";
    // Shows that the copy really is the phi 30 picture; otherwise the next check could pass with a
    // wrong picture in both places.
    EXPECT_EQ(completed, core_draw(&draw_phi_based, phi30).picture);
    EXPECT_EQ(read_file(path("after.bmp")), encode_bmp(completed));
}

TEST_F(Saving, AMissingDirectoryNamesTheFullPathAndKeepsTheName) {
    // The parent directories do not exist and are not created by the test, so the file cannot be
    // made.
    const QString missing = dir.filePath("no/such/dir/pic.bmp");
    fixture.answers.push_back(confirm(missing));
    window.manualSaveButton->click();
    ASSERT_EQ(fixture.error_boxes.size(), 1u);
    EXPECT_EQ(fixture.error_boxes[0].text, "ファイル " + missing + " を作成できません.");
    // The name is taken over when the dialog is confirmed, even though writing failed, which is
    // why Save below has a file to try again.
    EXPECT_EQ(window.currentFileName(), missing);

    // Save tries the same file again, without asking.
    window.saveAction->trigger();
    EXPECT_EQ(fixture.dialogs.size(), 1u);
    ASSERT_EQ(fixture.error_boxes.size(), 2u);
    EXPECT_EQ(fixture.error_boxes[1].text, fixture.error_boxes[0].text);
}

// Files of this process may grow to `bytes` only; writing past it fails with EFBIG instead of
// killing the process. Restored on scope exit.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit is lowered: the signal's default action ends the process, so no
        // write may hit the limit while that is still in force.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Lowers the soft limit and keeps the hard one, because a process without privileges may
        // raise the soft limit again but not the hard one.
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The reverse order of the constructor: the limit goes back up before the old signal
        // handler returns.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Tests must check this, because without the limit the write would succeed and the failure
    // would not be exercised.
    bool set() const { return set_; }

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
    bool set_ = false;
};

TEST_F(Saving, AFailedWriteKeepsTheOldFileAndLeavesNoPartialFile) {
    fixture.answers.push_back(confirm(dir.filePath("kept.bmp")));
    window.manualSaveButton->click();
    const std::vector<std::uint8_t> old_bytes = read_file(path("kept.bmp"));
    ASSERT_EQ(old_bytes.size(), bmp_file_size);

    // A different picture, so an overwritten file could not pass for the old one.
    window.phiField->setText("30");
    window.phiDrawButton->click();
    {
        // 4096 bytes is far below the 750054 of a picture, so the write breaks off part way. The
        // limit holds for whatever file the process writes, so the scope covers the save alone and
        // ends before the checks.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        window.saveAction->trigger();
    }
    ASSERT_EQ(fixture.error_boxes.size(), 1u);
    EXPECT_EQ(fixture.error_boxes[0].text, "ストリームへの書き込みエラー.");
    // The old bytes must survive and nothing may lie beside them, so neither a truncated target
    // nor a forgotten temporary file passes.
    EXPECT_EQ(read_file(path("kept.bmp")), old_bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.bmp"});

    // With room again, the same name saves the new picture.
    window.saveAction->trigger();
    EXPECT_EQ(read_file(path("kept.bmp")), encode_bmp(window.picture()));
}

TEST_F(Saving, ASymbolicLinkWritesTheFileItPointsTo) {
    {
        std::ofstream target(path("target.bmp"));
        target << "old";
    }
    // The link's target is a relative name, resolved from the directory of the link, so it points
    // to the file written above whatever the current directory is.
    fs::create_symlink("target.bmp", path("link.bmp"));
    fixture.answers.push_back(confirm(dir.filePath("link.bmp")));
    window.manualSaveButton->click();
    // Had the save put a new file in place of the name itself, the link would be gone and the
    // target would still hold "old".
    EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
    EXPECT_EQ(read_file(path("target.bmp")), encode_bmp(window.picture()));
}

} // namespace
} // namespace kestravel::app::testing
