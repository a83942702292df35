/*
 * Passes the wait on to the event loop rather than suspending the thread itself.
 */
#include "platform/MSLEEP.h"

#include "platform/EventLoop.h"

void Sleep(int milliseconds)
{
    events::eventLoop().Sleep(milliseconds);
}
