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

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the window from its fixed layout, then runs FormCreate. Nothing is shown yet.
    explicit TForm1(Seams seams = interactive_seams());
    ~TForm1() override;

    // The commands, each run by its events (see the constructor's wiring).
    void FormCreate();
    void Button1Click();     // k-based draw
    void RadioGroup1Click(); // another spiral type: k-based draw
    void Button3Click();     // phi-based draw
    void Button4Click();     // p-based draw
    void Button2Click();     // "manual save": Save As
    void save1Click();       // Save
    void saveas1Click();     // Save As

    const Picture& picture() const { return picture_; }
    const QString& currentFileName() const { return current_file_name_; }

    // The controls, by the names the program's design gives them.
    PictureView* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Edit1 = nullptr; // a, thousandths
    QLineEdit* Edit2 = nullptr; // n
    QLineEdit* Edit3 = nullptr; // k, thousandths
    QLineEdit* Edit4 = nullptr; // phi, degrees
    QLineEdit* Edit5 = nullptr; // p, percent
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RadioGroup1Bernoulli = nullptr;  // item 0
    QRadioButton* RadioGroup1Archimedes = nullptr; // item 1
    QMenuBar* MainMenu1 = nullptr;
    QMenu* file1 = nullptr;
    QAction* save1 = nullptr;
    QAction* saveas1 = nullptr;
    SaveDialog* SaveDialog1 = nullptr;

  protected:
    bool event(QEvent* event) override;

  private:
    using Handler = void (TForm1::*)();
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
    std::unique_ptr<SaveDialog> save_dialog_; // SaveDialog1 points at it
    Picture picture_;
    QString current_file_name_;
    QButtonGroup* radio_items_ = nullptr;
    KeyboardRouter* keyboard_ = nullptr;
    PanelStyle* panel_style_ = nullptr; // the menu bar's, the type group's and the buttons'
    bool activated_ = false;
    bool placed_ = false;
};

} // namespace kestravel::app
