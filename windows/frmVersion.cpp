#include "windows/frmVersion.h"

#include "ZelnorVersion.h"
#include "platform/NumberFormat.h"
#include "platform/qt/Forms.h"
#include "platform/qt/LineLabel.h"
#include "platform/qt/SystemMenu.h"
#include "shell/MHomePage.h"
#include "windows/MWin_Close.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "resources/cursor/pointing_hand.xpm"

namespace {
const QColor linkBlue(0, 0, 255);
const QColor linkCyan(0, 255, 255);

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}
} // namespace

frmVersion::frmVersion(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmVersion"));
    // Fixed dialog border, no minimise or maximise button; owned, so not in the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(forms::gothicFont(9));
    setFixedSize(forms::twips(4380, this), forms::twips(2130, this));

    auto* title = new LineLabel(this);
    // Lines 180 twips apart, the height of the window's Gothic face at 9 points,
    // so the link lands on the "ＨＰ" line whatever the installed face's spacing.
    title->setLinePitch(forms::twips(180, this));
    lblTitle = title;
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(forms::twipsRect(0, 0, 4695, 2055, this));
    lblTitle->setMouseTracking(true);
    lblTitle->installEventFilter(this);

    lblHttp = new QLabel(QStringLiteral(ZELNOR_HOMEPAGE), this);
    lblHttp->setObjectName(QStringLiteral("lblHttp"));
    lblHttp->setTextFormat(Qt::PlainText);
    lblHttp->setFont(forms::gothicFont(9, true));
    lblHttp->move(forms::twips(1080, this), forms::twips(900, this));
    lblHttp->adjustSize(); // sized to its text
    setTextColour(lblHttp, linkBlue);
    lblHttp->setCursor(QCursor(QPixmap(pointing_hand_xpm), 6, 0));
    lblHttp->setMouseTracking(true);
    lblHttp->installEventFilter(this);
    lblHttp->setToolTip(QStringLiteral("ホームページをブラウザで開きます"));
    lblHttp->raise();

    cmdEnd = new QPushButton(QStringLiteral("OK"), this);
    cmdEnd->setObjectName(QStringLiteral("cmdEnd"));
    cmdEnd->setGeometry(forms::twipsRect(1440, 1560, 1455, 335, this));
    cmdEnd->setDefault(true);
    cmdEnd->setFocus();
    connect(cmdEnd, &QPushButton::clicked, this, &frmVersion::cmdEnd_Click);

    Form_Load();
    forms::centre(this, owner);
}

frmVersion::~frmVersion() = default;

QString frmVersion::VersionText(int major, int minor)
{
    const QString crlf = QStringLiteral("\r\n");
    return crlf + QStringLiteral("　　Zelnor  　バージョン　") + QString::number(major) + QLatin1Char('.')
        + FormatTwoDigits(minor) + crlf + crlf + QStringLiteral("　　著作権：") + QStringLiteral(ZELNOR_AUTHOR) + crlf
        + QStringLiteral("　　連絡先：") + QStringLiteral(ZELNOR_CONTACT) + crlf + QStringLiteral("　　ＨＰ　：") + crlf
        + crlf + QStringLiteral("　　　　　　") + QStringLiteral(ZELNOR_COPYRIGHT) + crlf;
}

void frmVersion::Form_Load()
{
    const int minor = ZELNOR_VERSION_MINOR;
    const int major = ZELNOR_VERSION_MAJOR;
    lblTitle->setText(forms::lineFeeds(VersionText(major, minor)));
    setWindowTitle(QStringLiteral("Zelnor") + QStringLiteral(" バージョン情報"));
    RemoveCloseCommand(this);
}

void frmVersion::lblHttp_MouseMove()
{
    setTextColour(lblHttp, linkCyan);
}

void frmVersion::lblTitle_MouseMove()
{
    setTextColour(lblHttp, linkBlue);
}

void frmVersion::lblHttp_Click()
{
    setTextColour(lblHttp, linkBlue);
    OpenHomePage(lblHttp->text());
}

void frmVersion::cmdEnd_Click()
{
    done(QDialog::Accepted);
}

bool frmVersion::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == lblHttp) {
            lblHttp_MouseMove();
        } else if (watched == lblTitle) {
            lblTitle_MouseMove();
        }
    } else if (watched == lblHttp && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && lblHttp->rect().contains(mouse->position().toPoint())) {
            lblHttp_Click();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmVersion::reject()
{
    if (CloseAllowed(this)) {
        QDialog::reject();
    }
}

void frmVersion::closeEvent(QCloseEvent* event)
{
    if (CloseAllowed(this)) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}
