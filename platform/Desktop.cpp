/*
 * Hands out the desktop set last, or one shared NoDesktop while the pointer is null. The pointer
 * is borrowed, so its owner must outlive its use.
 */
#include "platform/Desktop.h"

#include "platform/Translate.h"

namespace desktop {

std::u16string NoDesktop::SetStartAtLogin(bool on, const std::vector<std::u16string>&)
{
    return on ? tr(u"このデスクトップにはログイン時に起動する仕組みがありません") : std::u16string();
}

namespace {
Desktop* current = nullptr;
} // namespace

Desktop& desktop()
{
    static NoDesktop none;
    return current != nullptr ? *current : none;
}

void setDesktop(Desktop* d)
{
    current = d;
}

} // namespace desktop
