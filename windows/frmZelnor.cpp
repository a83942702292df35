#include "windows/frmZelnor.h"

#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/qt/Forms.h"
#include "platform/qt/PictureBox.h"
#include "shell/MCommandGet.h"
#include "shell/MTSK_KIDOU.h"
#include "windows/MPRO_BAR.h"
#include "windows/frmSplash.h"
#include "windows/frmVersion.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

frmZelnor::frmZelnor(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmZelnor"));
    setWindowTitle(QStringLiteral("Zelnor"));
    // Fixed single border without minimise and maximise buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(forms::gothicFont(9.75));

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    mnuHelp = bar->addAction(QStringLiteral("ヘルプ"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelp->setShortcut(QKeySequence::HelpContents);
    mnuVer = bar->addAction(QStringLiteral("バージョン"));
    mnuVer->setObjectName(QStringLiteral("mnuVer"));
    setMenuBar(bar);
    addAction(mnuHelp); // keeps F1 working while the menu bar has no focus

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(forms::twips(2715, this), forms::twips(1695, this));
    setCentralWidget(client);

    txtData = new QPlainTextEdit(client);
    txtData->setObjectName(QStringLiteral("txtData"));
    txtData->setGeometry(forms::twipsRect(0, 120, 2710, 735, this));
    txtData->setReadOnly(true);
    txtData->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtData->document()->setDocumentMargin(2);
    txtData->setAccessibleName(QStringLiteral("メモリ情報"));

    Command2 = new QPushButton(QStringLiteral("32MB空ける"), client);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(forms::twipsRect(1050, 960, 1575, 375, this));
    Command2->setFont(forms::gothicFont(9));

    Command1 = new QPushButton(QStringLiteral("更新"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(forms::twipsRect(90, 960, 855, 375, this));
    Command1->setFont(forms::gothicFont(9));

    lblStatus = new QLabel(client);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(forms::twipsRect(0, 1440, 2720, 255, this));
    lblStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblStatus->setLineWidth(1);
    lblStatus->setAccessibleName(QStringLiteral("状態"));

    picPar = new PictureBox(client);
    picPar->setObjectName(QStringLiteral("picPar"));
    picPar->setGeometry(forms::twipsRect(0, 1440, 2730, 255, this));
    picPar->setAccessibleName(QStringLiteral("進行状況"));
    picPar->hide();
    picPar->raise(); // covers the status line while it is shown

    setTabOrder(Command1, Command2);
    setTabOrder(Command2, txtData);

    connect(Command1, &QPushButton::clicked, this, &frmZelnor::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmZelnor::Command2_Click);
    connect(mnuHelp, &QAction::triggered, this, &frmZelnor::mnuHelp_Click);
    connect(mnuVer, &QAction::triggered, this, &frmZelnor::mnuVer_Click);

    adjustSize();
    setFixedSize(sizeHint());
}

frmZelnor::~frmZelnor() = default;

QString frmZelnor::HelpFilePath()
{
    return platform().AppPath() + QStringLiteral("\\Zelnor.hlp");
}

void frmZelnor::CheckInstanceAndSwitch()
{
    if (platform().PrevInstance()) {
        // A lock that could not be taken is told as what it is: no copy is running.
        if (const QString failure = platform().InstanceLockFailure(); !failure.isEmpty()) {
            platform().MsgBoxCritical(failure, QStringLiteral("Zelnor"));
            platform().End(1);
        }
        platform().MsgBoxCritical(QStringLiteral("２重起動は駄目です"), QStringLiteral("２重起動エラー"));
        platform().End(1);
    }
    GetCommandValue(0, platform().Command(), QStringLiteral("/AUTO="), strAutoValue);
}

void frmZelnor::Form_Load()
{
    CheckInstanceAndSwitch();
    if (strAutoValue == QLatin1String("1")) {
        frmSplash splash;
        splash.exec();
        platform().End(splash.ExitStatus());
    }
    Command1_Click();
    if (platform().Dir(HelpFilePath()).isEmpty()) {
        mnuHelp->setVisible(false);
        mnuHelp->setEnabled(false);
    }
    lblStatus->setText(QString());
    Command1->setFocus(); // the harmless command takes the keyboard first
    forms::centre(this);
    platform().EndWithWindow(this);
}

void frmZelnor::Command1_Click()
{
    txtData->setPlainText(forms::lineFeeds(BuildMemoryReport()));
    Command2->setText(FormatWhole(static_cast<double>(lngTotalPhys) / 2.0 / 1024.0 / 1024.0)
                      + QStringLiteral(" MB空ける"));
    lblStatus->setText(QStringLiteral("更新完了"));
}

void frmZelnor::Command2_Click()
{
    setEnabled(false);
    picPar->show();
    repaint(); // the disabled window and the empty bar show before the first block is in
    const ReleaseResult result = ReleaseMemory([this](int16_t percent) {
        ShowProgress(*picPar, percent);
        picPar->Refresh();
    });
    picPar->hide();
    platform().DoEvents();
    Command1_Click();
    if (result.completed) {
        lblStatus->setText(QStringLiteral("メモリ開放完了"));
    } else {
        lblStatus->setText(QStringLiteral("メモリ開放中止"));
        platform().MsgBoxCritical(StopMessage(result), QStringLiteral("Zelnor"));
    }
    setEnabled(true);
}

void frmZelnor::mnuHelp_Click()
{
    // An error here is told to the user; the program goes on.
    try {
        int16_t result = 0;
        LaunchDocument(this, HelpFilePath(), result);
        if (result != 0) {
            platform().MsgBoxCritical(
                QStringLiteral("ヘルプを開けませんでした。\nプログラムと同じフォルダーに Zelnor.hlp "
                               "が見つからないか、HTML を表示できるブラウザが設定されていません。"),
                QStringLiteral("Zelnor"));
        }
    } catch (const std::exception& e) {
        platform().MsgBoxCritical(QStringLiteral("ヘルプを開けませんでした。\n") + QString::fromUtf8(e.what()),
                                  QStringLiteral("Zelnor"));
    }
}

void frmZelnor::mnuVer_Click()
{
    frmVersion version(this);
    version.exec();
}

void frmZelnor::closeEvent(QCloseEvent* event)
{
    event->accept();
    Form_Unload();
}

void frmZelnor::Form_Unload()
{
    platform().End(0);
}
