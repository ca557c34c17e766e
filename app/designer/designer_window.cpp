/*
 * Builds the window, wires its widgets together and keeps its settings between runs. An edit in
 * the form goes to formEdited, which records an undo step and has the form checked and drawn; the
 * renderer's finished pictures come back through pictureDrawn, and the cursor's position through
 * showHover. The menus act on the same form, history and preview, so undo, reset and opening a
 * record all end in the same check and draw. Geometry, zoom and overlays are read at construction
 * and written on closing, while the recent files are written as soon as they change.
 */
#include "app/designer/designer_window.hpp"

#include "app/designer/hand_over.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestravel::designer {
namespace {

// Pairs an overlay's bit with its menu text. The text is just marked for translation in the static
// table; buildMenus passes it to tr when the menu is made.
struct OverlayName {
    Overlay overlay;
    const char* text;
};
const OverlayName overlay_names[] = {
    {Overlay::Centre, QT_TRANSLATE_NOOP("DesignerWindow", "&Centre")},
    {Overlay::Fade, QT_TRANSLATE_NOOP("DesignerWindow", "Alias radius and &fade edge")},
    {Overlay::Edges, QT_TRANSLATE_NOOP("DesignerWindow", "&Aperture and inner edges")},
    {Overlay::Wedge, QT_TRANSLATE_NOOP("DesignerWindow", "&Wedge")},
    {Overlay::Gauss, QT_TRANSLATE_NOOP("DesignerWindow", "&Gaussian sigma")},
    {Overlay::PixelGrid, QT_TRANSLATE_NOOP("DesignerWindow", "&Pixel grid (8x and above)")},
};

// Gives a new settings object on each call, so nothing is shared between callers. Its destructor
// writes pending changes out, which is why the callers that set values need no explicit sync.
std::unique_ptr<QSettings> settings_at(const QString& file) {
    if (file.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Kestravel"),
                                           QStringLiteral("Kestravel Designer"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

DesignerSeams interactive_designer_seams() {
    DesignerSeams seams;
    // A cancelled dialog returns an empty string, which saveAs and open take as the sign to do
    // nothing.
    seams.ask_path = [](QWidget* owner, bool save, const QString& suggested) {
        if (save)
            return QFileDialog::getSaveFileName(
                owner, QObject::tr("Save stimulus"), suggested,
                QObject::tr("Images (*.png *.pgm *.bmp *.npy);;All files (*)"));
        return QFileDialog::getOpenFileName(owner, QObject::tr("Open record"), suggested,
                                            QObject::tr("Records (*.json);;All files (*)"));
    };
    // The message box is modal: the save or open that failed does not return to its caller until
    // the user dismisses it.
    seams.show_error = [](QWidget* owner, const QString& message) {
        QMessageBox::critical(owner, QObject::tr("Kestravel Designer"), message);
    };
    return seams;
}

// The order matters. The form and the preview side must exist before setTabOrder chains them and
// the connections name them, and the menus must exist before restoreSettings ticks their actions
// and before updateUndoActions enables or disables Undo and Redo.
DesignerWindow::DesignerWindow(DesignerSeams seams, const QString& settings_file, QWidget* parent)
    : QMainWindow(parent), seams_(std::move(seams)), settingsFile_(settings_file),
      renderer_(std::make_unique<PreviewRenderer>()) {
    setWindowTitle(tr("Kestravel Designer"));
    // Started once and left running: playback start, due times and the moments in shownAt_ are all
    // readings of this clock and can be compared directly.
    clock_.start();
    auto* splitter = new QSplitter(this);
    auto* left = new QWidget(splitter);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(left);
    form_ = new ParameterForm(scroll);
    scroll->setWidget(form_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(430);
    leftColumn->addWidget(scroll, 1);
    help_ = new QLabel(tr("Help: the focused field's meaning appears here."), left);
    help_->setWordWrap(true);
    help_->setMinimumHeight(48);
    help_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    help_->setFrameShape(QFrame::StyledPanel);
    help_->setAccessibleName(tr("Help"));
    leftColumn->addWidget(help_);
    splitter->addWidget(left);
    splitter->addWidget(buildPreviewSide());
    // Index 1 is the preview side, so extra width goes to the picture and not to the form.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    buildMenus();
    setTabOrder();

    connect(form_, &ParameterForm::edited, this, &DesignerWindow::formEdited);
    connect(form_, &ParameterForm::helpShown, help_, &QLabel::setText);
    connect(renderer_.get(), &PreviewRenderer::drawn, this, &DesignerWindow::pictureDrawn);
    connect(preview_, &PreviewView::hovered, this, &DesignerWindow::showHover);

    // formEdited reads history_[historyAt_], so the history must hold at least one step before the
    // first edit. This one is also the form that Undo ends at.
    history_.push_back(empty_form());
    restoreSettings();
    apply(history_.front());
    updateUndoActions();
}

DesignerWindow::~DesignerWindow() = default;

QWidget* DesignerWindow::buildPreviewSide() {
    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(4, 4, 4, 4);
    preview_ = new PreviewView(side);
    column->addWidget(preview_, 1);

    auto* frames = new QHBoxLayout();
    play_ = new QToolButton(side);
    play_->setText(tr("Play"));
    play_->setCheckable(true);
    play_->setAccessibleName(tr("Play frames"));
    play_->setToolTip(tr("Play or pause the frames (Space)"));
    slider_ = new QSlider(Qt::Horizontal, side);
    slider_->setAccessibleName(tr("Frame"));
    // One frame until apply knows the real count. Set before valueChanged is connected, so it
    // requests nothing.
    slider_->setRange(0, 0);
    rate_ = new QLabel(tr("frame 1 of 1"), side);
    rate_->setMinimumWidth(220);
    frames->addWidget(play_);
    frames->addWidget(slider_, 1);
    frames->addWidget(rate_);
    column->addLayout(frames);
    playTimer_ = new QTimer(this);
    // A coarse timer may be off by some percent of its interval, which would show as uneven
    // frames.
    playTimer_->setTimerType(Qt::PreciseTimer);
    // scheduleTick works out each wait afresh from the clock, so the error of one wait is not
    // carried into the next.
    playTimer_->setSingleShot(true);
    connect(playTimer_, &QTimer::timeout, this, &DesignerWindow::playbackTick);
    connect(play_, &QToolButton::toggled, this, &DesignerWindow::setPlaying);
    // During playback playbackTick sets the slider and hands over the cached picture itself;
    // without this test each of its moves would also request a draw.
    connect(slider_, &QSlider::valueChanged, this, [this](int frame) {
        if (!playing_) requestFrame(frame);
    });
    // On the picture and its controls only: in the form, Space ticks check boxes.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), side);
    space->setContext(Qt::WidgetWithChildrenShortcut);
    // Toggling the button emits toggled, so Space and a click both reach setPlaying by the same
    // way.
    connect(space, &QShortcut::activated, play_, &QToolButton::toggle);

    readout_ = new QLabel(tr("Move the cursor over the picture for its values."), side);
    readout_->setAccessibleName(tr("Readout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setMinimumHeight(64);
    column->addWidget(readout_);
    plot_ = new ProfilePlot(side);
    column->addWidget(plot_);
    status_ = new QLabel(side);
    status_->setAccessibleName(tr("Status"));
    status_->setWordWrap(true);
    column->addWidget(status_);
    hash_ = new QLabel(side);
    hash_->setAccessibleName(tr("Saved file"));
    hash_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hash_->setWordWrap(true);
    column->addWidget(hash_);
    return side;
}

void DesignerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    openAction = file->addAction(tr("&Open record..."), this, &DesignerWindow::open);
    openAction->setShortcut(QKeySequence::Open);
    recentMenu = file->addMenu(tr("Open &recent"));
    saveAction = file->addAction(tr("&Save"), this, &DesignerWindow::save);
    saveAction->setShortcut(QKeySequence::Save);
    saveAsAction = file->addAction(tr("Save &as..."), this, &DesignerWindow::saveAs);
    saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // The index moves before restore runs, so history_[historyAt_] matches the form again
    // afterwards. The test guards more than the disabled action does: historyAt_ is unsigned and
    // would wrap below 0.
    undoAction = edit->addAction(tr("&Undo"), this, [this] {
        if (historyAt_ == 0) return;
        restore(history_[--historyAt_]);
    });
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction = edit->addAction(tr("&Redo"), this, [this] {
        if (historyAt_ + 1 >= history_.size()) return;
        restore(history_[++historyAt_]);
    });
    redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Goes through formEdited instead of emptying the history, so a reset can itself be undone.
    resetAllAction = edit->addAction(tr("Reset &all to defaults"), this, [this] {
        form_->setTexts(empty_form());
        formEdited(-1);
    });
    edit->addSeparator();
    QMenu* copy = edit->addMenu(tr("&Copy as"));
    copyCommandAction = copy->addAction(tr("&Command line"));
    copyBatchAction = copy->addAction(tr("&Batch line"));
    copyPythonAction = copy->addAction(tr("&Python call"));
    copyOctaveAction = copy->addAction(tr("&Octave call"));
    // The four copy actions read the form's texts at the moment they are triggered and do not
    // consult check_, so what is copied follows the form and not the last valid picture.
    connect(copyCommandAction, &QAction::triggered, this, [this] {
        copyAs(QString::fromStdString(command_line(form_->texts())), tr("command line"));
    });
    connect(copyBatchAction, &QAction::triggered, this, [this] {
        copyAs(QString::fromStdString(batch_line(form_->texts())), tr("batch line"));
    });
    connect(copyPythonAction, &QAction::triggered, this, [this] {
        copyAs(QString::fromStdString(python_call(form_->texts())), tr("Python call"));
    });
    connect(copyOctaveAction, &QAction::triggered, this, [this] {
        copyAs(QString::fromStdString(octave_call(form_->texts())), tr("Octave call"));
    });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    // An action group is exclusive by default: ticking one zoom clears the one before.
    auto* zooms = new QActionGroup(this);
    const std::pair<int, QString> zoom_names[] = {
        {0, tr("&Fit")}, {1, tr("&1:1")}, {2, tr("&2x")}, {4, tr("&4x")}, {8, tr("&8x")}};
    for (const auto& [zoom, name] : zoom_names) {
        QAction* action = view->addAction(name);
        action->setCheckable(true);
        action->setActionGroup(zooms);
        // The triggered signal comes from the user's choice and not from setChecked, so code that
        // ticks a zoom must call setZoom as well, as restoreSettings does.
        connect(action, &QAction::triggered, this,
                [this, zoom = zoom] { preview_->setZoom(zoom); });
        zoomActions[zoom] = action;
    }
    zoomActions[1]->setChecked(true);
    view->addSeparator();
    for (const OverlayName& overlay : overlay_names) {
        QAction* action = view->addAction(tr(overlay.text));
        action->setCheckable(true);
        // Ticked before the connection is made, so building the menu does not touch the preview's
        // overlays.
        action->setChecked(true);
        const int bit = static_cast<int>(overlay.overlay);
        // Unlike triggered, toggled also fires when setChecked changes the state, and
        // restoreSettings relies on that. The bit alone is changed: with a mask of 5, bit 2 gives
        // 7 when turned on, and turning it off again gives 5.
        connect(action, &QAction::toggled, this, [this, bit](bool on) {
            preview_->setOverlays(on ? preview_->overlays() | bit : preview_->overlays() & ~bit);
        });
        overlayActions[bit] = action;
    }
}

// Tab walks through the form's fields, then the picture, the play button and the slider. Qt takes
// the order in pairs, so a chain A, B, C needs the calls (A, B) and (B, C), in that sequence.
void DesignerWindow::setTabOrder() {
    std::vector<QWidget*> chain = form_->focusChain();
    for (QWidget* widget : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(play_),
                            static_cast<QWidget*>(slider_)})
        chain.push_back(widget);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void DesignerWindow::restoreSettings() {
    const auto settings = settings_at(settingsFile_);
    if (const QByteArray geometry = settings->value("geometry").toByteArray(); !geometry.isEmpty())
        restoreGeometry(geometry);
    else
        resize(1280, 860);
    const int zoom = settings->value("zoom", 1).toInt();
    // A stored zoom without an action, such as 3, is ignored and the 1:1 set in buildMenus stays.
    if (zoomActions.count(zoom)) {
        zoomActions[zoom]->setChecked(true);
        preview_->setZoom(zoom);
    }
    const int overlays = settings->value("overlays", all_overlays).toInt();
    // Only an overlay whose stored bit is clear changes here, as all of them start ticked; each
    // change reaches the preview through toggled.
    for (const auto& [bit, action] : overlayActions)
        action->setChecked(overlays & bit);
    updateRecentMenu();
}

// The recent files are left out because addRecent has already stored them.
void DesignerWindow::saveSettings() const {
    const auto settings = settings_at(settingsFile_);
    settings->setValue("geometry", saveGeometry());
    settings->setValue("zoom", preview_->zoom());
    settings->setValue("overlays", preview_->overlays());
}

void DesignerWindow::closeEvent(QCloseEvent* event) {
    saveSettings();
    QMainWindow::closeEvent(event);
}

QStringList DesignerWindow::recentFiles() const {
    return settings_at(settingsFile_)->value("recent").toStringList();
}

// Removing the path before putting it in front keeps it from appearing twice. Paths are compared
// as text, so callers pass absolute ones. With 8 stored, a new path makes 9 and the oldest drops
// off; opening the third again moves it to the top and the count stays 8.
void DesignerWindow::addRecent(const QString& path) {
    QStringList recent = recentFiles();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > 8)
        recent.removeLast();
    settings_at(settingsFile_)->setValue("recent", recent);
    updateRecentMenu();
}

void DesignerWindow::updateRecentMenu() {
    recentMenu->clear();
    const QStringList recent = recentFiles();
    // The path is captured by value, since the list is gone by the time an entry is chosen.
    for (const QString& path : recent)
        recentMenu->addAction(path, this, [this, path] { openRecord(path); });
    recentMenu->setEnabled(!recent.isEmpty());
}

} // namespace kestravel::designer
