#pragma once
// The stimulus designer: the parameter table's form beside the exact preview, its overlays,
// readout and profile, frames and playback, files saved with their record, the hand-over to the
// other front ends, and undo.

#include "app/designer/form_check.hpp"
#include "app/designer/parameter_form.hpp"
#include "app/designer/preview_renderer.hpp"
#include "app/designer/preview_view.hpp"
#include "app/designer/profile_plot.hpp"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;

namespace kestravel::designer {

// Where the window asks the user: replaced by tests so that nothing blocks.
struct DesignerSeams {
    // A file to open (a record) or to save to; "" when cancelled.
    std::function<QString(QWidget* owner, bool save, const QString& suggested)> ask_path;
    // A failure the user must see.
    std::function<void(QWidget* owner, const QString& message)> show_error;
};
DesignerSeams interactive_designer_seams();

class DesignerWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `settings_file`: where geometry, zoom, overlays and recent files are kept ("": the user's
    // usual place).
    explicit DesignerWindow(DesignerSeams seams = interactive_designer_seams(),
                            const QString& settings_file = QString(), QWidget* parent = nullptr);
    ~DesignerWindow() override;

    ParameterForm* form() const { return form_; }
    PreviewView* preview() const { return preview_; }
    ProfilePlot* profilePlot() const { return plot_; }
    PreviewRenderer& renderer() { return *renderer_; }
    const FormCheck& check() const { return check_; }
    QLabel* readoutLabel() const { return readout_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* hashLabel() const { return hash_; }
    QLabel* helpLabel() const { return help_; }
    QLabel* rateLabel() const { return rate_; }
    QSlider* frameSlider() const { return slider_; }
    QToolButton* playButton() const { return play_; }
    std::uint64_t generation() const { return generation_; }
    // The newest full draw shown, when it shows the form.
    bool showsFullDraw() const;

    QAction *openAction, *saveAction, *saveAsAction, *undoAction, *redoAction, *resetAllAction;
    QAction *copyCommandAction, *copyBatchAction, *copyPythonAction, *copyOctaveAction;
    std::map<int, QAction*> zoomActions;    // 0 (fit), 1, 2, 4, 8
    std::map<int, QAction*> overlayActions; // by Overlay
    QMenu* recentMenu = nullptr;

    // Opens a record; false (the reason shown) when it cannot be read.
    bool openRecord(const QString& path);
    // Writes the form's stimulus to `path` through the core's writer; false when refused.
    bool saveTo(const QString& path);
    // The memory the drawn frames may take (512 MiB), from the next change of the form on; and
    // how many frames are held.
    void setCacheBytes(std::size_t bytes) { cacheBytes_ = bytes; }
    std::size_t cachedFrames() const { return cache_.size(); }
    // The SHA-256 of the file last saved, hex.
    QString savedSha256() const { return savedSha256_; }
    QStringList recentFiles() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildMenus();
    QWidget* buildPreviewSide();
    void setTabOrder();
    void restoreSettings();
    void saveSettings() const;

    void formEdited(int index);
    void apply(const FormTexts& texts);
    void restore(const FormTexts& texts);
    void updateUndoActions();
    void requestFrame(int frame);
    void pictureDrawn(const std::shared_ptr<const Drawn>& picture);
    void showHover(int column, int row);
    void copyAs(const QString& text, const QString& what);
    void addRecent(const QString& path);
    void updateRecentMenu();
    void save();
    void saveAs();
    void open();

    void setPlaying(bool playing);
    void playbackTick();
    void scheduleTick();
    void cacheFrame(const std::shared_ptr<const Drawn>& picture);
    void drawAhead(int from);
    void compareWithRecord(const Drawn& picture);

    DesignerSeams seams_;
    QString settingsFile_;
    ParameterForm* form_ = nullptr;
    PreviewView* preview_ = nullptr;
    ProfilePlot* plot_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* hash_ = nullptr;
    QLabel* rate_ = nullptr;
    QSlider* slider_ = nullptr;
    QToolButton* play_ = nullptr;
    QTimer* playTimer_ = nullptr;
    std::unique_ptr<PreviewRenderer> renderer_;

    FormCheck check_;
    std::uint64_t generation_ = 0;
    std::vector<FormTexts> history_;
    std::size_t historyAt_ = 0;
    int lastEdited_ = -1;                               // typing in one field is one step of undo
    std::map<int, std::shared_ptr<const Drawn>> cache_; // full frames of this generation
    std::size_t cacheBytes_ = std::size_t{512} << 20;   // the frames kept drawn for playback
    std::size_t cacheLimit_ = 1;                        // in frames of the current size
    int hoverColumn_ = -1, hoverRow_ = -1;
    QString savedSha256_;
    // The value hashes of the record opened, for the frames drawn from it unchanged.
    std::vector<std::string> recordHashes_;
    std::uint64_t recordGeneration_ = 0;
    std::deque<qint64> shownAt_; // playback: when each of the last frames was shown, ms
    QElapsedTimer clock_;
    // Playback runs on the sequence's clock: frame n of the run is due at start + n / fps, so a
    // late frame is dropped and the rate does not drift.
    bool playing_ = false;
    double playFps_ = 60;
    qint64 playStart_ = 0;       // ms on clock_
    std::int64_t playFrom_ = 0;  // the slider's frame when playback began
    std::int64_t playShown_ = 0; // frames of the run shown so far (0: the first)
};

} // namespace kestravel::designer
