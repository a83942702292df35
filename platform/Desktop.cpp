#include "platform/Desktop.h"

#include "platform/Text.h"
#include "platform/Translate.h"

namespace desktop {

std::u16string NoDesktop::SetStartAtLogin(bool on, const std::vector<std::u16string>&)
{
    return on ? tr(u"このデスクトップにはログイン時に起動する仕組みがありません") : std::u16string();
}

std::u16string NoDesktop::ScheduleMachineTask(const std::u16string&, const std::u16string&)
{
    return tr(u"このシステムには定期的なタスクを登録する仕組みがありません");
}

std::u16string NoDesktop::UnscheduleMachineTask(const std::vector<std::u16string>&)
{
    return {};
}

std::u16string NoHotkeyText()
{
    return tr(
        u"このデスクトップでは、ほかのプログラムを使っている間にキーを受け取る仕組みがないため、ホットキーを使えません");
}

std::u16string HotkeyHeldText(const Hotkey& hotkey)
{
    return tr(u"%1 はほかのプログラムがすでに使っているため、ホットキーにできません", {fromUtf8(HotkeyText(hotkey))});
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
