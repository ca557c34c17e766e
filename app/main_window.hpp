#pragma once
// The main window: the picture, the parameter panel, the menu and the current file name. Its
// handlers are the program's commands; each event reaches them through one wrapper (guarded)
// that turns a failure into the error box, so no exception ever enters Qt's event loop.

#include "app/seams.hpp"
#include "grating/classic/commands.hpp"
#include "grating/classic/picture.hpp"

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string_view>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace kestravel::app {

class KeyboardRouter;
class PanelStyle;
class PictureView;
class SaveDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the window from its fixed layout, then runs startUp. Nothing is shown yet.
    explicit MainWindow(Seams seams = interactive_seams());
    ~MainWindow() override;

    // The commands, each run by its events (see the constructor's wiring).
    void startUp();            // the first k-based draw, the save dialog's start directory
    void drawKBased();         // "k-based draw"
    void spiralTypeSelected(); // another spiral type: k-based draw
    void drawPhiBased();       // "phi-based draw"
    void drawPBased();         // "p-based draw"
    void manualSave();         // "manual save": Save As
    void save();               // Save
    void saveAs();             // Save As

    const Picture& picture() const { return picture_; }
    const QString& currentFileName() const { return current_file_name_; }

    // The controls; each widget's object name is its member's name.
    PictureView* pictureView = nullptr;

    QLabel* nLabel = nullptr; // "number of gratings"
    QLineEdit* nField = nullptr;
    QLabel* aLabel = nullptr;
    QLineEdit* aField = nullptr; // thousandths
    QLabel* aUnitLabel = nullptr;
    QLabel* kLabel = nullptr;
    QLineEdit* kField = nullptr; // thousandths
    QLabel* kUnitLabel = nullptr;
    QPushButton* kDrawButton = nullptr; // the default button
    QLabel* phiLabel = nullptr;         // the Greek letter, in its own font
    QLineEdit* phiField = nullptr;      // degrees
    QLabel* phiUnitLabel = nullptr;
    QPushButton* phiDrawButton = nullptr;
    QLabel* pLabel = nullptr;
    QLineEdit* pField = nullptr; // percent
    QLabel* pUnitLabel = nullptr;
    QPushButton* pDrawButton = nullptr;

    QGroupBox* typeGroup = nullptr;                // the spiral type
    QRadioButton* bernoulliRadioButton = nullptr;  // item 0
    QRadioButton* archimedesRadioButton = nullptr; // item 1

    QPushButton* manualSaveButton = nullptr;
    QPushButton* closeButton = nullptr;

    QMenuBar* mainMenuBar = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    SaveDialog* saveDialog = nullptr;

  protected:
    bool event(QEvent* event) override;

  private:
    using Handler = void (MainWindow::*)();
    using DrawCommand = void (*)(Fields&, Picture&);

    void createControls();
    void createMenu();
    void arrangeTabOrder();
    void placeWindow();
    void connectEvents();

    // Runs one handler; a failure ends it and shows the error box.
    void guarded(Handler handler);
    void showErrorBox(std::string_view message);

    // Moves the panel's texts into the core's fields, runs a draw, and moves them back, also
    // when the draw stops part way.
    void runDraw(DrawCommand draw);
    Fields panelFields() const;
    void showFields(const Fields& fields);

    Seams seams_;
    std::unique_ptr<SaveDialog> save_dialog_; // saveDialog points at it
    Picture picture_;
    QString current_file_name_;
    QButtonGroup* type_buttons_ = nullptr;
    KeyboardRouter* keyboard_ = nullptr;
    PanelStyle* panel_style_ = nullptr; // the menu bar's, the type group's and the buttons'
    bool activated_ = false;
    bool placed_ = false;
};

} // namespace kestravel::app
