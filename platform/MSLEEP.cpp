#include "platform/MSLEEP.h"

#include "platform/Platform.h"

void Sleep(int milliseconds)
{
    platform().Sleep(milliseconds);
}
