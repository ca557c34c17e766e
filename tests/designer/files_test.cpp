// Files: Save As and Save through the core's writer with the record and the file's SHA-256, a
// record opened into the form, recent files, and the settings kept between runs.

#include "designer_fixture.hpp"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace kestravel::designer::testing {
namespace {

namespace fs = std::filesystem;

// The window reference is bound from the fixture, so the fixture has to be declared first. Each
// test gets a new window and scratch directory.
class Files : public ::testing::Test {
  protected:
    DesignerFixture fixture;
    DesignerWindow& window = fixture.window();

    // Fills a small form that ends up valid. On the way it is refused, from the moment sf is typed
    // until p is emptied in the last step, so callers check the form only after the whole
    // sequence.
    void fill() {
        fixture.type("size", "50");
        fixture.type("size", "40", 1);
        fixture.type("p", "40");
        fixture.type("aperture", "18");
        fixture.type("aperture", "2", 1);
        fixture.type("phase", "12.5");
        fixture.type("sf", "0.1");
        fixture.type("sf", "15", 1); // sf in place of p: refused together
        fixture.type("p", "");
    }
};

// Hashes the bytes as they lie on disk, independently of the designer, so a hash taken from
// anything but the written file would show up as a difference.
QString sha256_of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

TEST_F(Files, SaveAsWritesTheFileAndItsRecordAndShowsTheHash) {
    fill();
    ASSERT_TRUE(window.check().ok());
    // The path has to be queued before the action is triggered, since the dialog callback takes it
    // during the trigger.
    fixture.paths.push_back(QString::fromStdString(fixture.path("s.png")));
    window.saveAsAction->trigger();
    ASSERT_TRUE(fs::exists(fixture.path("s.png")));
    // The record's name is the whole file name with .json added, so s.png and a file s.bmp would
    // not share a record.
    ASSERT_TRUE(fs::exists(fixture.path("s.png.json")));
    EXPECT_EQ(window.savedSha256(), sha256_of(fixture.path("s.png")));
    EXPECT_TRUE(window.hashLabel()->text().contains(window.savedSha256()));
    EXPECT_EQ(window.form()->field("output")->text(), fixture.path("s.png"));
    // Save writes the same name again, without asking.
    fs::remove(fixture.path("s.png"));
    // The file was removed first, so its presence afterwards proves a new write. The queue is
    // empty by now, so asking for a path would yield only a null string.
    window.saveAction->trigger();
    EXPECT_TRUE(fs::exists(fixture.path("s.png")));
    EXPECT_TRUE(fixture.paths.empty());
    EXPECT_TRUE(fixture.errors.isEmpty());
    // The recent list holds the record, which can be opened again, and not the picture. value(0)
    // gives an empty string for an empty list, so a failure is reported without a crash.
    EXPECT_EQ(window.recentFiles().value(0).toStdString(), fixture.path("s.png.json"));
}

// Saves the same spiral from the form and through the command-line renderer, then compares the
// files byte for byte. The values typed here and the flags in the command must be changed
// together.
TEST_F(Files, EachFormatIsSavedAsTheRendererWritesIt) {
    const struct {
        const char* file;
        const char* bits; // "" for the format's own
    } cases[] = {{"s.bmp", ""}, {"s.pgm", ""}, {"s16.pgm", "16"}, {"s.npy", ""}};
    const fs::path work = fixture.dir.path().toStdString();
    fixture.type("size", "37");
    fixture.type("size", "23", 1);
    fixture.type("n", "-3");
    fixture.type("aperture", "15");
    fixture.type("aperture", "3", 1);
    fixture.type("phase", "41");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fixture.set("bits", c.bits);
        ASSERT_TRUE(window.check().ok());
        // The prefix keeps the two outputs apart, as both go to the same scratch directory.
        const std::string designer = fixture.path((std::string("designer-") + c.file).c_str());
        ASSERT_TRUE(window.saveTo(QString::fromStdString(designer)));
        // The command changes into the scratch directory, so -o takes the bare file name. --bits
        // is added only for a case that sets it: s16.pgm gets --bits 16, while s.pgm leaves the
        // choice to the format.
        const std::string line = "cd '" + work.string() +
                                 "' && '" KESTRAVEL_RENDER_DIR
                                 "/kestravel-render' spiral --size 37x23 --n -3 --aperture 15,3 "
                                 "--phase 41" +
                                 (*c.bits ? std::string(" --bits ") + c.bits : "") + " -o " +
                                 c.file + " >/dev/null";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        const auto rendered = read_bytes(fixture.path(c.file));
        // read_bytes gives an empty vector for a file it cannot open, so without this check two
        // missing files would compare as equal.
        ASSERT_FALSE(rendered.empty());
        EXPECT_EQ(read_bytes(designer), rendered);
    }
}

TEST_F(Files, ARecordOpensIntoTheFormAndDrawsTheSameBytes) {
    fill();
    fixture.type("fade-edge", "2");
    ASSERT_TRUE(window.saveTo(QString::fromStdString(fixture.path("a.png"))));
    const FormTexts saved = window.form()->texts();

    // A second window with settings of its own, so what it shows can come only from the record and
    // not from state shared with the first.
    DesignerFixture second;
    second.paths.push_back(QString::fromStdString(fixture.path("a.png.json")));
    second.window().openAction->trigger();
    ASSERT_TRUE(second.errors.isEmpty()) << second.errors.join("\n").toStdString();
    EXPECT_EQ(second.window().form()->texts(), saved);
    // Equal texts could still be read differently, so the jobs made from them are compared as
    // well.
    EXPECT_EQ(second.window().check().job, window.check().job);
    // The preview's values hash as the record says the file's do.
    ASSERT_TRUE(second.waitForFullDraw());
    EXPECT_EQ(second.window().hashLabel()->text(),
              "Frame 1 is the record's: the same value SHA-256.");
    ASSERT_TRUE(second.window().saveTo(QString::fromStdString(fixture.path("b.png"))));
    // Closes the circle: form to file and record, record to a new form, and from there to the same
    // bytes.
    EXPECT_EQ(read_bytes(fixture.path("a.png")), read_bytes(fixture.path("b.png")));
    // Its own settings: what it opened and saved, the newest first.
    EXPECT_EQ(second.window().recentFiles(),
              QStringList({QString::fromStdString(fixture.path("b.png.json")),
                           QString::fromStdString(fixture.path("a.png.json"))}));
}

TEST_F(Files, WhatCannotBeOpenedOrSavedIsSaidAndChangesNothing) {
    fixture.type("n", "7");
    const FormTexts before = window.form()->texts();
    QFile bad(fixture.dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Well-formed JSON whose mean is no number, so the refusal has to come from reading the value
    // and not from parsing the file.
    bad.write("{\"schema\": 2, \"params\": {\"mean\": \"abc\"}}");
    bad.close();
    EXPECT_FALSE(window.openRecord(fixture.dir.filePath("bad.json")));
    EXPECT_FALSE(window.openRecord(fixture.dir.filePath("none.json")));
    // One message for each failed open. The count runs on through the test, so the failed save
    // below makes it three.
    ASSERT_EQ(fixture.errors.size(), 2);
    EXPECT_EQ(window.form()->texts(), before);
    // A file the system refuses: the writer's words.
    EXPECT_FALSE(window.saveTo(fixture.dir.filePath("no/such/dir/x.png")));
    ASSERT_EQ(fixture.errors.size(), 3);
    // The missing directories must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(fixture.path("no")));
    // A name whose format cannot be written: the core's words, and no file.
    EXPECT_FALSE(window.saveTo(fixture.dir.filePath("x.txt")));
    // This refusal is read from the status and hash labels, unlike the system's failure above,
    // which is counted among the error boxes.
    EXPECT_EQ(window.statusLabel()->text(),
              "The output FILE must end in .png, .bmp, .npy or .pgm.");
    EXPECT_FALSE(fs::exists(fixture.path("x.txt")));
    EXPECT_EQ(window.hashLabel()->text(), "Not saved: the form holds a value the core refuses.");
}

TEST_F(Files, SettingsKeepZoomOverlaysAndGeometry) {
    window.zoomActions[4]->trigger();
    // Every overlay starts switched on, so this one trigger turns the wedge off, and the expected
    // mask is all overlays without that bit.
    window.overlayActions[static_cast<int>(Overlay::Wedge)]->trigger();
    window.resize(1100, 800);
    // The first window is closed before the second reads the same settings.ini, so that its state
    // has been written by then.
    window.close();
    DesignerSeams seams = interactive_designer_seams();
    DesignerWindow again(seams, fixture.dir.filePath("settings.ini"));
    EXPECT_EQ(again.preview()->zoom(), 4);
    EXPECT_EQ(again.preview()->overlays(), all_overlays & ~static_cast<int>(Overlay::Wedge));
    EXPECT_TRUE(again.zoomActions[4]->isChecked());
    EXPECT_EQ(again.size(), QSize(1100, 800));
}

} // namespace
} // namespace kestravel::designer::testing
