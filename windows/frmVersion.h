#pragma once

// frmVersion, the version window with the home-page link.

#include <QDialog>

class QLabel;
class QPushButton;

// The version window: product, version, author, contact, home-page link and
// copyright, closed only by its OK button.
class frmVersion : public QDialog {
    Q_OBJECT
public:
    explicit frmVersion(QWidget* owner = nullptr);
    ~frmVersion() override;

    void Form_Load();
    void lblHttp_MouseMove();
    void lblTitle_MouseMove();
    void lblHttp_Click();
    void cmdEnd_Click();

    /// The text of the window: everything but the link itself.
    static QString VersionText(int major, int minor);

    QPushButton* cmdEnd;
    QLabel* lblHttp;
    QLabel* lblTitle;

    /// Escape does not close the window once its close entry is gone.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
