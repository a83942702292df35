#pragma once

// frmVersion, the version window with the home-page link.

#include "platform/Forms.h"

#include <memory>
#include <string>

// The version window: product, version, author, contact, home-page link and
// copyright, closed only by its OK button.
class frmVersion {
public:
    explicit frmVersion(os::HWND owner = nullptr);
    ~frmVersion();
    frmVersion(const frmVersion&) = delete;
    frmVersion& operator=(const frmVersion&) = delete;

    void Form_Load();
    void lblHttp_MouseMove();
    void lblTitle_MouseMove();
    void lblHttp_Click();
    void cmdEnd_Click();

    /// The text of the window: everything but the link itself.
    static std::u16string VersionText(int major, int minor);

    std::unique_ptr<forms::Window> Me;
    forms::Label* lblTitle;
    forms::Label* lblHttp;
    forms::CommandButton* cmdEnd;
};
