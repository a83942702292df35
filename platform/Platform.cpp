#include "platform/Platform.h"

#include <cstdlib>

namespace os {

namespace {
Platform* current = nullptr;
}

Platform& platform()
{
    if (current == nullptr) {
        std::abort(); // start-up installs a platform before anything asks for it
    }
    return *current;
}

void setPlatform(Platform* p)
{
    current = p;
}

} // namespace os
