#pragma once

// frmZelnor, the main window and the start-up sequence.

#include <QMainWindow>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class PictureBox;

// The main window: the memory report, refresh and release buttons, and the Help
// and Version menu items. Loading it runs the start-up sequence.
class frmZelnor : public QMainWindow {
    Q_OBJECT
public:
    explicit frmZelnor(QWidget* parent = nullptr);
    ~frmZelnor() override;

    /// Refuses a second copy (ending the program) and reads the "/AUTO=" switch
    /// into strAutoValue.
    static void CheckInstanceAndSwitch();

    /// The help document beside the program (backslash form).
    static QString HelpFilePath();

    /// The start-up sequence; returns when the window is to be shown (the
    /// program ends within it otherwise).
    void Form_Load();

    void Command1_Click();
    void Command2_Click();
    void mnuHelp_Click();
    void mnuVer_Click();

    QPlainTextEdit* txtData;
    QPushButton* Command2;
    QPushButton* Command1;
    QLabel* lblStatus;
    PictureBox* picPar;
    QAction* mnuHelp;
    QAction* mnuVer;

    void Form_Unload();

protected:
    void closeEvent(QCloseEvent* event) override;
};
