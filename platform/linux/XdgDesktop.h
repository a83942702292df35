#pragma once

// The desktop seam on Linux: the freedesktop.org ways (XDG autostart), whatever
// the toolkit.

#include "platform/Desktop.h"

#include <string>
#include <vector>

namespace linuxos {

class XdgDesktop final : public desktop::Desktop {
public:
    desktop::Features Offers() override;
    bool StartsAtLogin() override;
    std::u16string SetStartAtLogin(bool on, const std::vector<std::u16string>& arguments) override;
};

/// The XDG autostart entry that starts `program` resident ("/TRAY=1", after
/// `arguments`) with the session; empty when the path or an argument cannot
/// be written in one (a line end in it).
std::string AutostartEntry(const std::string& program, const std::vector<std::string>& arguments = {});

} // namespace linuxos
