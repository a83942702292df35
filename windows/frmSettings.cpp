#include "windows/frmSettings.h"

#include "windows/MResident.h"

#include "platform/Desktop.h"
#include "platform/EventLoop.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>

namespace {
constexpr forms::Colour kProblem = forms::rgb(192, 0, 0);

// The lowest threshold offered: a release claims half the memory, so below
// half the usage it has little to give back. One set lower in the file stays
// choosable as it is.
constexpr int kLeastThreshold = 50;

int indexOf(ClickAction action)
{
    return action == ClickAction::Release ? 1 : action == ClickAction::None ? 2 : 0;
}

ClickAction actionAt(int index)
{
    return index == 1 ? ClickAction::Release : index == 2 ? ClickAction::None : ClickAction::Window;
}

void addActions(forms::ComboBox& box)
{
    box.AddItem(tr(u"ウィンドウを開く"));
    box.AddItem(tr(u"今すぐメモリを開放"));
    box.AddItem(tr(u"何もしない"));
}
} // namespace

frmSettings::frmSettings()
{
    forms::WindowDesign design;
    design.name = u"frmSettings";
    design.border = forms::BorderStyle::FixedSingle;
    design.width = 6600;
    design.height = 5655;
    design.font = {u"ＭＳ ゴシック", 9};
    Me = forms::runtime().NewWindow(design);
    Me->SetCaption(tr(u"設定"));

    // Each row: its caption on the left, its box on the right; a number box
    // is named for screen readers by the caption beside it.
    const auto numberRow
        = [&](const std::u16string& name, double top, int least, int most, const std::u16string& caption) {
              forms::NumberBox& box = Me->AddNumberBox(name, {4800, top, 1320, 330});
              box.SetRange(least, most);
              box.SetAccessibleName(caption);
              return &box;
          };
    const auto caption = [&](const std::u16string& name, double top, const std::u16string& text) {
        forms::Label& label = Me->AddLabel(name, {360, top, 4320, 330});
        label.SetCaption(text);
        return &label;
    };
    chkAuto = &Me->AddCheckBox(u"chkAuto", {120, 120, 4560, 330});
    chkAuto->SetCaption(tr(u"使用率がこの値以上で自動開放する（%）"));
    nudThreshold = numberRow(u"nudThreshold", 120, kLeastThreshold, 99, chkAuto->Caption());
    lblSustain = caption(u"lblSustain", 540, tr(u"この値以上が続いた時間（秒）"));
    nudSustain = numberRow(u"nudSustain", 540, 2, 3600, lblSustain->Caption());
    lblGap = caption(u"lblGap", 960, tr(u"自動開放どうしの最短の間隔（分）"));
    nudGap = numberRow(u"nudGap", 960, 1, 1440, lblGap->Caption());
    chkInterval = &Me->AddCheckBox(u"chkInterval", {120, 1380, 4560, 330});
    chkInterval->SetCaption(tr(u"一定の間隔で開放する（分）"));
    nudInterval = numberRow(u"nudInterval", 1380, 1, 1440, chkInterval->Caption());
    chkNotify = &Me->AddCheckBox(u"chkNotify", {120, 1800, 6360, 330});
    chkNotify->SetCaption(tr(u"開放の結果を通知する"));

    // A list and the caption on its left, which names it.
    const auto listRow = [&](const std::u16string& labelName, const std::u16string& text, const std::u16string& name,
                             double top, forms::Label*& label) {
        label = &Me->AddLabel(labelName, {120, top, 2400, 330});
        label->SetCaption(text);
        forms::ComboBox& box = Me->AddComboBox(name, {2640, top, 3840, 330});
        box.SetAccessibleName(text);
        return &box;
    };
    cboClick = listRow(u"lblClick", tr(u"アイコンのクリック"), u"cboClick", 2220, lblClick);
    addActions(*cboClick);
    cboDoubleClick = listRow(u"lblDoubleClick", tr(u"ダブルクリック"), u"cboDoubleClick", 2640, lblDoubleClick);
    addActions(*cboDoubleClick);
    cboIcon = listRow(u"lblIcon", tr(u"アイコンの表示"), u"cboIcon", 3060, lblIcon);
    cboIcon->AddItem(tr(u"使用率（%）"));
    cboIcon->AddItem(tr(u"使用可能なメモリ（GB）"));

    lblHotkey = &Me->AddLabel(u"lblHotkey", {120, 3480, 2400, 330});
    lblHotkey->SetCaption(tr(u"今すぐ開放するキー"));
    keyHotkey = &Me->AddKeyBox(u"keyHotkey", {2640, 3480, 2520, 330});
    keyHotkey->SetAccessibleName(lblHotkey->Caption());
    cmdNoHotkey = &Me->AddCommandButton(u"cmdNoHotkey", {5280, 3480, 1200, 330});
    cmdNoHotkey->SetCaption(tr(u"クリア"));
    cmdNoHotkey->SetAccessibleName(tr(u"キーを使わない"));
    lblHotkeyNote = &Me->AddLabel(u"lblHotkeyNote", {120, 3870, 6360, 720});
    lblHotkeyNote->SetAlignment(forms::Alignment::TopLeft);

    chkLogin = &Me->AddCheckBox(u"chkLogin", {120, 4680, 6360, 330});
    chkLogin->SetCaption(tr(u"ログイン時に起動"));

    cmdOK = &Me->AddCommandButton(u"cmdOK", {2460, 5160, 1260, 375});
    cmdOK->SetCaption(u"OK");
    cmdOK->SetDefault(true);
    cmdCancel = &Me->AddCommandButton(u"cmdCancel", {3840, 5160, 1260, 375});
    cmdCancel->SetCaption(tr(u"キャンセル"));
    cmdCancel->SetCancel(true);
    cmdApply = &Me->AddCommandButton(u"cmdApply", {5220, 5160, 1260, 375});
    cmdApply->SetCaption(tr(u"適用"));

    chkAuto->Click = [this] { chkAuto_Click(); };
    chkInterval->Click = [this] { chkInterval_Click(); };
    keyHotkey->Change = [this] { keyHotkey_Change(); };
    cmdNoHotkey->Click = [this] { cmdNoHotkey_Click(); };
    cmdOK->Click = [this] { cmdOK_Click(); };
    cmdCancel->Click = [this] { cmdCancel_Click(); };
    cmdApply->Click = [this] { cmdApply_Click(); };
    for (forms::NumberBox* box : {nudThreshold, nudSustain, nudGap, nudInterval}) {
        box->Change = [this] { changed(); };
    }
    for (forms::ComboBox* box : {cboClick, cboDoubleClick, cboIcon}) {
        box->Change = [this] { changed(); };
    }
    chkNotify->Click = [this] { changed(); };
    chkLogin->Click = [this] { changed(); };
    Me->QueryUnload = [this] {
        Me->Hide(); // as Cancel: what was not applied is forgotten
        return false;
    };
    Me->Centre();
}

frmSettings::~frmSettings() = default;

void frmSettings::ShowSettings(const SettingsChoices& now)
{
    m_now = now;
    const Settings& s = now.settings;
    chkAuto->SetValue(s.threshold.has_value());
    const int threshold = static_cast<int>(s.threshold.value_or(80));
    nudThreshold->SetRange(std::min(kLeastThreshold, threshold), 99);
    nudThreshold->SetValue(threshold);
    nudSustain->SetValue(static_cast<int>(s.sustainSeconds));
    nudGap->SetValue(static_cast<int>(s.gapMinutes));
    chkInterval->SetValue(s.intervalMinutes.has_value());
    nudInterval->SetValue(static_cast<int>(s.intervalMinutes.value_or(60)));
    chkNotify->SetValue(s.notify);
    cboClick->SetListIndex(indexOf(s.click));
    cboDoubleClick->SetListIndex(indexOf(s.doubleClick));
    cboIcon->SetListIndex(s.icon == IconFigure::Available ? 1 : 0);
    keyHotkey->SetKeys(s.hotkey ? desktop::HotkeyText(*s.hotkey) : std::string());
    chkLogin->SetValue(now.startsAtLogin);
    chkLogin->SetVisible(now.loginOffered);
    m_changed = false;
    m_keysPressed = false;
    showState();
    Me->Show();
}

Settings frmSettings::Chosen() const
{
    Settings s = m_now.settings;
    s.threshold = chkAuto->Value() ? std::optional<int64_t>(nudThreshold->Value()) : std::nullopt;
    s.sustainSeconds = nudSustain->Value();
    s.gapMinutes = nudGap->Value();
    s.intervalMinutes = chkInterval->Value() ? std::optional<int64_t>(nudInterval->Value()) : std::nullopt;
    s.notify = chkNotify->Value();
    s.click = actionAt(cboClick->ListIndex());
    s.doubleClick = actionAt(cboDoubleClick->ListIndex());
    s.icon = cboIcon->ListIndex() == 1 ? IconFigure::Available : IconFigure::Usage;
    // The box's keys once the user pressed some: a box that cannot show a key
    // of the file (Windows' has no Windows key) must not lose it.
    if (m_now.hotkeyOffered && m_keysPressed) {
        const std::string keys = keyHotkey->Keys();
        s.hotkey = keys.empty() ? std::nullopt : desktop::ParseHotkey(keys);
    }
    return s;
}

bool frmSettings::LoginChosen() const
{
    return m_now.loginOffered ? chkLogin->Value() : m_now.startsAtLogin;
}

void frmSettings::chkAuto_Click()
{
    changed();
}

void frmSettings::chkInterval_Click()
{
    changed();
}

void frmSettings::keyHotkey_Change()
{
    m_keysPressed = true;
    m_now.hotkeyProblem.clear(); // a new key: the old one's trouble is no more
    changed();
}

void frmSettings::cmdNoHotkey_Click()
{
    keyHotkey->SetKeys({});
    keyHotkey_Change();
    keyHotkey->SetFocus();
}

void frmSettings::cmdOK_Click()
{
    if (!m_changed || take()) {
        Me->Hide();
    }
}

void frmSettings::cmdCancel_Click()
{
    Me->Hide();
}

void frmSettings::cmdApply_Click()
{
    if (m_changed) {
        take();
    }
}

void frmSettings::changed()
{
    m_changed = true;
    showState();
}

bool frmSettings::take()
{
    const Settings chosen = Chosen();
    const bool login = LoginChosen();
    if (Apply) {
        if (const std::u16string failure = Apply(chosen, login); !failure.empty()) {
            events::eventLoop().MsgBoxCritical(failure, tr(u"設定"));
            return false;
        }
    }
    m_now.settings = chosen;
    m_now.startsAtLogin = login;
    m_changed = false;
    m_keysPressed = false;
    showState();
    return true;
}

void frmSettings::showState()
{
    const bool automatic = chkAuto->Value();
    nudThreshold->SetEnabled(automatic);
    lblSustain->SetEnabled(automatic);
    nudSustain->SetEnabled(automatic);
    // The gap holds back the releases every few minutes too.
    lblGap->SetEnabled(automatic || chkInterval->Value());
    nudGap->SetEnabled(automatic || chkInterval->Value());
    nudInterval->SetEnabled(chkInterval->Value());

    // The hotkey: what the desktop allows, what the box holds.
    bool takeable = true;
    std::u16string note;
    lblHotkeyNote->SetForeColor(forms::vbWindowText);
    if (!m_now.hotkeyOffered) {
        note = desktop::NoHotkeyText();
    } else if (const std::string keys = keyHotkey->Keys();
               m_keysPressed && !keys.empty() && !desktop::ParseHotkey(keys)) {
        takeable = false;
        note = tr(u"%1 はホットキーにできません。文字や数字などのキーには Ctrl か Alt を組み合わせてください"
                  "（F1～F24 などは単独でも使えます）。",
                  {fromUtf8(keys)});
        lblHotkeyNote->SetForeColor(kProblem);
    } else if (!m_now.hotkeyProblem.empty()) {
        note = m_now.hotkeyProblem;
        lblHotkeyNote->SetForeColor(kProblem);
    } else {
        note = tr(u"ほかのプログラムを使っている間も、このキーで開放します。");
    }
    lblHotkeyNote->SetCaption(TooltipLines(note, 62)); // three lines at most across the window
    keyHotkey->SetEnabled(m_now.hotkeyOffered);
    cmdNoHotkey->SetEnabled(m_now.hotkeyOffered);
    cmdOK->SetEnabled(takeable);
    cmdApply->SetEnabled(takeable && m_changed);
}
