#pragma once

// The desktop seam on Windows: the Run value of the user's registry for the
// start with the session.

#include "platform/Desktop.h"

namespace win32 {

class Win32Desktop final : public desktop::Desktop {
public:
    desktop::Features Offers() override;
    bool StartsAtLogin() override;
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
};

} // namespace win32
