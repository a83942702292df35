#pragma once

// frmSplash, the automatic release window ("/AUTO=1").

#include "memory/MMemoryCheck.h"

#include <QDialog>

class QLabel;
class QTimer;
class PictureBox;

// The window of the automatic mode: one release with its progress bar as soon as
// it is on screen, then the report for two seconds, then it closes itself.
class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    void Timer1_Timer();

    /// 0 after a completed release, 1 after one that stopped early.
    int ExitStatus() const { return m_result.completed ? 0 : 1; }
    const ReleaseResult& Result() const { return m_result; }

    /// The automatic mode where no display can be opened: the same release, the
    /// report on standard output. Returns the exit status.
    static int RunWithoutWindow();

    QTimer* Timer1;
    PictureBox* picPar;
    QLabel* Label2;
    QLabel* Label1;

    /// Escape and close requests are ignored: the window ends by itself.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReleaseResult m_result;
};

/// Writes why a release stopped to standard error.
void ReportStop(const ReleaseResult& result);
