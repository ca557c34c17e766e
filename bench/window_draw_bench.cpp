// The window's draw-to-screen time: a k-based draw from the button, the picture handed to Qt, and
// the picture area repainted synchronously. Runs on Qt's offscreen platform unless told otherwise.

#include "app/main_window.hpp"
#include "app/picture_view.hpp"

#include <QApplication>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

kestravel::app::MainWindow* main_window = nullptr;

kestravel::app::Seams silent_seams() {
    return {[](QMessageBox&) {}, [](QFileDialog&) { return false; }};
}

// Click "k-based draw", then paint the new picture at once.
void BM_KBasedDrawToScreen(benchmark::State& state) {
    for (auto _ : state) {
        main_window->kDrawButton->click();
        main_window->pictureView->repaint();
    }
}
BENCHMARK(BM_KBasedDrawToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The repaint alone: wrapping the picture and drawing it into the window's backing store.
void BM_RepaintPicture(benchmark::State& state) {
    for (auto _ : state)
        main_window->pictureView->repaint();
}
BENCHMARK(BM_RepaintPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    auto window = std::make_unique<kestravel::app::MainWindow>(silent_seams());
    window->show();
    QApplication::processEvents();
    main_window = window.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
