#include "windows/frmSplash.h"

#include "memory/AZelnor.h"
#include "platform/MSLEEP.h"
#include "platform/Platform.h"
#include "platform/qt/Forms.h"
#include "platform/qt/PictureBox.h"
#include "windows/MPRO_BAR.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cstdio>

frmSplash::frmSplash(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSplash"));
    // No caption and no control box, only the thin fixed border drawn below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFont(forms::gothicFont(9.75));
    setFixedSize(forms::twips(2775, this) + 2, forms::twips(2325, this) + 2);

    auto at = [this](double left, double top, double width, double height) {
        return forms::twipsRect(left, top, width, height, this).translated(1, 1);
    };

    picPar = new PictureBox(this);
    picPar->setObjectName(QStringLiteral("picPar"));
    picPar->setGeometry(at(120, 1320, 2535, 255));
    picPar->setAutoRedraw(true);
    picPar->setBackColor(palette().color(QPalette::Base).rgb());
    picPar->setForeColor(palette().color(QPalette::Text).rgb());
    picPar->setAccessibleName(QStringLiteral("進行状況"));

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(at(120, 1080, 2535, 855));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->hide();

    Label1 = new QLabel(QStringLiteral("メモリ開放中"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(at(120, 480, 2535, 375));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(forms::gothicFont(20.25));

    // The window takes no input at all; it closes itself. It keeps its normal
    // colours though: nothing here is unavailable, only not interactive.
    QPalette pal = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        pal.setColor(QPalette::Disabled, r, pal.color(QPalette::Active, r));
    }
    setPalette(pal);
    setEnabled(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);
    Timer1->start();

    forms::centre(this);
}

frmSplash::~frmSplash() = default;

void frmSplash::Timer1_Timer()
{
    Timer1->stop();
    BuildMemoryReport(); // brings the total up to date before sizing the release
    m_result = ReleaseMemory([this](int16_t percent) {
        ShowProgress(*picPar, percent);
        picPar->Refresh();
    });
    const QString result = BuildMemoryReport();
    picPar->hide();
    platform().DoEvents();
    if (!m_result.completed) {
        ReportStop(m_result);
    }
    if (strAutoValue == QLatin1String("1")) {
        // A stop is shown as one, longer than a result: nobody may be watching
        // standard error when the desktop started this window.
        if (m_result.completed) {
            Label1->setText(QStringLiteral("実行結果"));
            Label2->setText(forms::lineFeeds(result));
        } else {
            Label1->setText(QStringLiteral("メモリ開放中止"));
            forms::shrinkToFit(Label1, Label1->text()); // one character more than the heading had
            Label2->setText(StopSummary(m_result));
        }
        Label2->show();
        platform().DoEvents();
        Sleep(m_result.completed ? 2000 : 4000);
    }
    done(ExitStatus());
}

void frmSplash::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void frmSplash::reject()
{
    // Escape and close requests are ignored: the window ends by itself.
}

void ReportStop(const ReleaseResult& result)
{
    std::fprintf(stderr, "Zelnor: %s\n", StopLine(result).toUtf8().constData());
}

int frmSplash::RunWithoutWindow()
{
    BuildMemoryReport();
    const ReleaseResult released = ReleaseMemory([](int16_t) {});
    const QString report = BuildMemoryReport();
    std::printf("%s\n", forms::lineFeeds(report).toUtf8().constData());
    std::fflush(stdout);
    if (!released.completed) {
        ReportStop(released);
        return 1;
    }
    return 0;
}
