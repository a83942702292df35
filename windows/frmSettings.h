#pragma once

// frmSettings, the settings window: the automatic release, the release every
// few minutes, notifications, what the icon's clicks and the hotkey do, what the
// icon shows and the start at login, taken with OK or Apply.

#include "memory/MSettings.h"
#include "platform/Forms.h"

#include <functional>
#include <memory>
#include <string>

/// What the window starts from: the settings in use and what the desktop offers.
struct SettingsChoices {
    Settings settings;
    bool loginOffered = false; // the desktop can start the resident copy with the session
    bool startsAtLogin = false;
    bool hotkeyOffered = false; // the desktop lets a program take a key for the session
    std::u16string hotkeyProblem; // why the hotkey in use could not be taken; empty when it was
};

class frmSettings {
public:
    frmSettings();
    ~frmSettings();
    frmSettings(const frmSettings&) = delete;
    frmSettings& operator=(const frmSettings&) = delete;

    /// Fills the controls with `now` and shows the window.
    void ShowSettings(const SettingsChoices& now);
    /// The settings as the controls have them; keys the window does not show
    /// (lines of other versions, a hotkey the desktop cannot take) as they were.
    Settings Chosen() const;
    bool LoginChosen() const;
    /// The user changed something not yet taken.
    bool Changed() const { return m_changed; }

    void chkAuto_Click();
    void chkInterval_Click();
    void keyHotkey_Change();
    void cmdNoHotkey_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdApply_Click();

    /// Takes the settings chosen (and the start at login); empty when done,
    /// else why not, told in a message box with the window left open.
    std::function<std::u16string(const Settings& settings, bool login)> Apply;

    std::unique_ptr<forms::Window> Me;
    forms::CheckBox* chkAuto;
    forms::NumberBox* nudThreshold;
    forms::Label* lblSustain;
    forms::NumberBox* nudSustain;
    forms::Label* lblGap;
    forms::NumberBox* nudGap;
    forms::CheckBox* chkInterval;
    forms::NumberBox* nudInterval;
    forms::CheckBox* chkNotify;
    forms::Label* lblClick;
    forms::ComboBox* cboClick;
    forms::Label* lblDoubleClick;
    forms::ComboBox* cboDoubleClick;
    forms::Label* lblIcon;
    forms::ComboBox* cboIcon;
    forms::Label* lblHotkey;
    forms::KeyBox* keyHotkey;
    forms::CommandButton* cmdNoHotkey;
    forms::Label* lblHotkeyNote;
    forms::CheckBox* chkLogin;
    forms::CommandButton* cmdOK;
    forms::CommandButton* cmdCancel;
    forms::CommandButton* cmdApply;

private:
    // Greys what the choices above leave without meaning, and Apply until
    // something changed; a hotkey that cannot be one holds OK and Apply back.
    void showState();
    void changed();
    bool take();

    SettingsChoices m_now;
    bool m_changed = false;
    bool m_keysPressed = false; // the user pressed keys in the key box since it was filled
};
