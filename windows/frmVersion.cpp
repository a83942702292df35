#include "windows/frmVersion.h"

#include "ZelnorVersion.h"
#include "memory/AZelnor.h"
#include "platform/EventLoop.h"
#include "platform/NumberFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "shell/MHomePage.h"
#include "windows/MWin_Close.h"

namespace {
constexpr forms::Colour linkBlue = forms::rgb(0, 0, 255);
constexpr forms::Colour linkCyan = forms::rgb(0, 255, 255);
} // namespace

frmVersion::frmVersion(os::HWND owner)
{
    forms::WindowDesign design;
    design.name = u"frmVersion";
    design.border = forms::BorderStyle::FixedDialog;
    design.width = 4380;
    design.height = 2130;
    design.font = {u"ＭＳ ゴシック", 9};
    design.owner = owner;
    Me = forms::runtime().NewWindow(design);

    lblTitle = &Me->AddLabel(u"lblTitle", {0, 0, 4695, 2055});
    // Lines 180 twips apart, the height of the window's Gothic face at 9 points,
    // so the link lands on the "ＨＰ" line whatever the installed face's spacing.
    lblTitle->SetLineHeight(180);

    lblHttp = &Me->AddLabel(u"lblHttp", {1080, 900, 0, 0});
    lblHttp->SetCaption(fromUtf8(ZELNOR_HOMEPAGE));
    lblHttp->SetFont({u"ＭＳ ゴシック", 9, true});
    lblHttp->AutoSize();
    lblHttp->SetForeColor(linkBlue);
    lblHttp->SetMousePointer(forms::MousePointer::PointingHand);
    lblHttp->SetToolTip(tr(u"ホームページをブラウザで開きます"));

    cmdEnd = &Me->AddCommandButton(u"cmdEnd", {1440, 1560, 1455, 335});
    cmdEnd->SetCaption(u"OK");
    cmdEnd->SetDefault(true);
    cmdEnd->SetCancel(true); // Escape closes it as Enter does
    cmdEnd->SetFocus();

    lblTitle->MouseMove = [this] { lblTitle_MouseMove(); };
    lblHttp->MouseMove = [this] { lblHttp_MouseMove(); };
    lblHttp->Click = [this] { lblHttp_Click(); };
    cmdEnd->Click = [this] { cmdEnd_Click(); };

    Form_Load();
    Me->Centre();
}

frmVersion::~frmVersion() = default;

std::u16string frmVersion::VersionText(int major, int minor)
{
    // Each heading is twelve half-width columns wide, so the link sits after the
    // home page's heading in every language. The English text keeps to ASCII: a
    // face without Japanese glyphs draws full-width spaces and colons as boxes.
    const std::u16string version = number(major) + u'.' + FormatTwoDigits(minor);
    return replaceAll(
        tr(u"\n　　Zelnor  　バージョン　%1\n\n　　著作権：%2\n　　連絡先：%3\n　　ＨＰ　：\n\n　　　　　　%4\n",
           {version, AuthorName(), fromUtf8(ZELNOR_CONTACT), CopyrightNotice()}),
        u"\n", u"\r\n");
}

void frmVersion::Form_Load()
{
    const int minor = ZELNOR_VERSION_MINOR;
    const int major = ZELNOR_VERSION_MAJOR;
    lblTitle->SetCaption(VersionText(major, minor));
    Me->SetCaption(tr(u"%1 バージョン情報", {u"Zelnor"}));
    RemoveCloseCommand(Me->hWnd());
}

void frmVersion::lblHttp_MouseMove()
{
    lblHttp->SetForeColor(linkCyan);
}

void frmVersion::lblTitle_MouseMove()
{
    lblHttp->SetForeColor(linkBlue);
}

void frmVersion::lblHttp_Click()
{
    lblHttp->SetForeColor(linkBlue);
    const std::u16string failed
        = tr(u"ホームページを開けませんでした。\n%1\nブラウザで開くことができません。", {lblHttp->Caption()});
    if (!OpenHomePage(lblHttp->Caption())) {
        events::eventLoop().MsgBoxCritical(failed, u"Zelnor");
        return;
    }
    // The browser may still give up once it has started (or already has).
    os::platform().OnLateStartFailure([failed] {
        events::eventLoop().OnUiThread([failed] { events::eventLoop().MsgBoxCritical(failed, u"Zelnor"); });
    });
}

void frmVersion::cmdEnd_Click()
{
    Me->Unload();
}
