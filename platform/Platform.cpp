/*
 * Keeps the pointer in Installed<Platform>, unowned; platform() aborts until setPlatform has run.
 */
#include "platform/Platform.h"

#include "platform/Installed.h"

namespace os {

Platform& platform()
{
    return Installed<Platform>::get();
}

void setPlatform(Platform* p)
{
    Installed<Platform>::set(p);
}

} // namespace os
