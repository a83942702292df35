#include "platform/procfs/HostFiles.h"

#include <fstream>
#include <sstream>

namespace procfs::hostfiles {

std::optional<std::string> read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

bool write(const std::string& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

} // namespace procfs::hostfiles
