// The designer's preview of a 512 x 512 stimulus (four arms, an aperture, the centre fade), from
// a change of the form to the picture ready on the window's thread:
//
//   designer/check        the form's texts checked by the core and the writer made
//   designer/quick/512    the quick draw (supersample 1) on the preview's thread, and back
//   designer/full/512     the full draw (supersample 4), the file's very pixels, and back
//   designer/paint/512    one frame of playback: the drawn picture painted at 1:1 with overlays
//   designer/playback/512x60  the window's playback of 60 frames from a warm cache: each frame
//                         taken from the cache onto the slider and the preview repainted (the
//                         rate achievable when every frame is drawn already), in frames/s
//
// Run with QT_QPA_PLATFORM=offscreen (set here when unset).

#include "app/designer/designer_window.hpp"
#include "app/designer/form_check.hpp"
#include "app/designer/preview_renderer.hpp"
#include "app/designer/preview_view.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QSlider>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace kestravel::designer {
namespace {

FormTexts bench_form() {
    FormTexts texts = empty_form();
    const auto set = [&](std::string_view key, const char* text) {
        texts[static_cast<std::size_t>(parameter_index(key))] = text;
    };
    set("size", "512");
    set("n", "4");
    set("p", "60");
    set("aperture", "240,16");
    return texts;
}

void check(benchmark::State& state) {
    const FormTexts texts = bench_form();
    for (auto _ : state)
        benchmark::DoNotOptimize(check_form(texts).ok());
}

void draw(benchmark::State& state, bool quick) {
    const FormCheck form = check_form(bench_form());
    PreviewRenderer renderer;
    std::uint64_t generation = 0;
    for (auto _ : state) {
        QEventLoop loop;
        const auto done = QObject::connect(&renderer, &PreviewRenderer::drawn, &loop,
                                           [&](const auto&) { loop.quit(); });
        renderer.request({++generation, form.writer, {{0, quick}}});
        loop.exec();
        QObject::disconnect(done);
    }
}

void paint(benchmark::State& state) {
    const FormCheck form = check_form(bench_form());
    PreviewRenderer renderer;
    std::shared_ptr<const Drawn> picture;
    QEventLoop loop;
    QObject::connect(&renderer, &PreviewRenderer::drawn, &loop, [&](const auto& drawn) {
        picture = drawn;
        loop.quit();
    });
    renderer.request({1, form.writer, {{0, false}}});
    loop.exec();
    PreviewView view;
    view.resize(600, 600);
    view.setPicture(picture);
    QImage target(600, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

// Runs the window's events until `done` or 60 s pass.
template <class Done> bool run_until(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

void playback(benchmark::State& state) {
    QTemporaryDir settings;
    DesignerSeams seams;
    seams.ask_path = [](QWidget*, bool, const QString&) { return QString(); };
    seams.show_error = [](QWidget*, const QString&) {};
    DesignerWindow window(seams, settings.filePath(QStringLiteral("bench.conf")));
    window.resize(1400, 950);
    window.show();
    constexpr int frames = 60;
    const FormTexts base = bench_form();
    for (std::size_t i = 0; i < base.size(); ++i)
        window.form()->fields()[i]->setText(base[i]);
    window.form()->field("frames")->setText(std::to_string(frames));
    window.form()->field("phase-step")->setText("6");
    emit window.form()->edited(-1);
    // Warm: every frame drawn once into the cache (60 frames of 512 x 512 fit its 512 MiB).
    for (int f = 0; f < frames; ++f) {
        window.frameSlider()->setValue(f);
        if (!run_until([&] { return window.showsFullDraw(); })) {
            state.SkipWithError("a frame was not drawn within 60 s");
            return;
        }
    }
    if (window.cachedFrames() != frames) {
        state.SkipWithError("the cache does not hold every frame");
        return;
    }
    int frame = 0;
    std::int64_t shown = 0;
    for (auto _ : state) {
        frame = (frame + 1) % frames;
        window.frameSlider()->setValue(frame); // from the cache: shown at once
        window.preview()->repaint();
        ++shown;
    }
    if (!window.showsFullDraw()) state.SkipWithError("the last frame shown was not the full draw");
    state.SetItemsProcessed(shown);
}

BENCHMARK(check)->Name("designer/check")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, quick, true)
    ->Name("designer/quick/512")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(draw, full, false)
    ->Name("designer/full/512")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(paint)->Name("designer/paint/512")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(playback)->Name("designer/playback/512x60")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kestravel::designer

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
