// Frames: the slider shows each frame as the writer draws it, playback runs with the rate shown,
// Space plays and pauses, and the frames drawn ahead stay within the cache's bound.

#include "designer_fixture.hpp"
#include "png_decode.hpp"

#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kestravel::designer::testing {
namespace {

class Frames : public ::testing::Test {
  protected:
    DesignerFixture fixture;
    DesignerWindow& window = fixture.window();
};

TEST_F(Frames, EachFrameOfTheSliderIsTheFrameTheWriterWrites) {
    fixture.set("size", "48");
    fixture.set("frames", "6");
    fixture.set("phase-step", "40");
    fixture.set("wedge", "0,120,10");
    fixture.set("wedge-step", "25");
    ASSERT_TRUE(window.check().ok());
    EXPECT_EQ(window.frameSlider()->maximum(), 5);
    ASSERT_TRUE(window.saveTo(QString::fromStdString(fixture.path("f_#.png"))));
    for (const int frame : {4, 1}) {
        SCOPED_TRACE(frame);
        window.frameSlider()->setValue(frame);
        ASSERT_TRUE(fixture.waitForFullDraw());
        ASSERT_EQ(window.preview()->picture()->frame, frame);
        const auto png = test_support::decode_png(
            read_bytes(fixture.path(("f_" + std::to_string(frame) + ".png").c_str())));
        ASSERT_TRUE(png);
        EXPECT_EQ(window.preview()->picture()->levels, png->values);
    }
}

TEST_F(Frames, PlaybackShowsTheFramesInTurnAndItsRate) {
    fixture.set("size", "64");
    fixture.set("frames", "30");
    fixture.set("phase-step", "12");
    ASSERT_TRUE(fixture.waitForFullDraw());
    EXPECT_TRUE(window.playButton()->isEnabled());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.preview()->setFocus();
    QTest::keyClick(window.preview(), Qt::Key_Space);
    EXPECT_TRUE(window.playButton()->isChecked());
    // Every frame the slider shows, as it shows it.
    std::vector<int> shown;
    QObject listening; // ends the connection before `shown` goes
    QObject::connect(window.frameSlider(), &QSlider::valueChanged, &listening,
                     [&](int frame) { shown.push_back(frame); });
    const bool played = QTest::qWaitFor([&] { return shown.size() > 40; }, 10000);
    QTest::keyClick(window.preview(), Qt::Key_Space);
    EXPECT_FALSE(window.playButton()->isChecked());
    ASSERT_TRUE(played);
    // Forward, wrapping from the last frame to the first (a frame late on a loaded machine is
    // dropped, not shown late).
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const int step = (shown[i] - shown[i - 1] + 30) % 30;
        EXPECT_TRUE(step >= 1 && step <= 15) << i << ": " << shown[i - 1] << " to " << shown[i];
    }
    // Without a clock the sequence plays at 60 Hz.
    EXPECT_TRUE(window.rateLabel()->text().contains(QStringLiteral("frames/s (60 asked)")))
        << window.rateLabel()->text().toStdString();
    EXPECT_EQ(window.preview()->picture()->frame, window.frameSlider()->value());

    // In the form, Space is the check box's: it ticks it and plays nothing.
    QWidget* clip = window.form()->field("clip")->focusChain().front();
    clip->setFocus();
    QTest::keyClick(clip, Qt::Key_Space);
    EXPECT_EQ(window.form()->field("clip")->text(), "true");
    EXPECT_FALSE(window.playButton()->isChecked());
}

TEST_F(Frames, PlaybackKeepsTheSequencesFrameRate) {
    fixture.set("size", "32");
    fixture.set("fps", "30");
    fixture.set("duration", "4");
    fixture.set("drift", "2");
    std::string refused;
    for (ParameterField* field : window.form()->fields())
        refused += field->refusal().toStdString();
    ASSERT_TRUE(window.check().ok()) << refused;
    ASSERT_EQ(window.frameSlider()->maximum(), 119);
    ASSERT_TRUE(fixture.waitForFullDraw());
    // Each change of frame, with when it came; the frames advanced are counted through the
    // wrap, so frames dropped under load still count as time passed.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<int, qint64>> shown;
    QObject listening;
    QObject::connect(window.frameSlider(), &QSlider::valueChanged, &listening,
                     [&](int frame) { shown.emplace_back(frame, clock.elapsed()); });
    window.playButton()->click();
    const bool played = QTest::qWaitFor(
        [&] { return shown.size() > 2 && shown.back().second - shown.front().second >= 2000; },
        15000);
    const QString label = window.rateLabel()->text();
    window.playButton()->click();
    ASSERT_TRUE(played);
    std::int64_t advanced = 0;
    for (std::size_t i = 1; i < shown.size(); ++i)
        advanced += (shown[i].first - shown[i - 1].first + 120) % 120;
    const double seconds = static_cast<double>(shown.back().second - shown.front().second) / 1000;
    const double rate = static_cast<double>(advanced) / seconds;
    // A fixed 60 Hz tick would advance twice as fast; drift would fall behind.
    EXPECT_GT(rate, 25.0) << advanced << " frames in " << seconds << " s";
    EXPECT_LT(rate, 35.0) << advanced << " frames in " << seconds << " s";
    EXPECT_TRUE(label.contains(QStringLiteral("frames/s (30 asked)"))) << label.toStdString();
}

TEST_F(Frames, TheFramesDrawnAheadStayWithinTheCachesBound) {
    // Room for three frames of 40 x 40 (each held as four bytes a pixel).
    window.setCacheBytes(3 * 40 * 40 * 4 + 3);
    fixture.set("size", "40");
    fixture.set("frames", "12");
    fixture.set("phase-step", "30");
    ASSERT_TRUE(fixture.waitForFullDraw());
    std::size_t most = 0;
    int changes = 0;
    QObject listening;
    QObject::connect(window.frameSlider(), &QSlider::valueChanged, &listening, [&] {
        most = std::max(most, window.cachedFrames());
        ++changes;
    });
    window.playButton()->click();
    const bool played = QTest::qWaitFor([&] { return changes > 30; }, 10000);
    window.playButton()->click();
    ASSERT_TRUE(played);
    EXPECT_LE(most, 3u);
    EXPECT_GE(most, 2u);
}

} // namespace
} // namespace kestravel::designer::testing
