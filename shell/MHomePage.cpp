#include "shell/MHomePage.h"

#include "platform/EventLoop.h"
#include "platform/MSLEEP.h"
#include "platform/Platform.h"
#include "platform/Translate.h"

bool OpenHomePage(const std::u16string& address)
{
    // Every step may fail; the routine goes on with the next one regardless.
    os::Platform& p = os::platform();
    const int saved = p.App.OleRequestPendingTimeout;
    p.App.OleRequestPendingTimeout = 600000;
    p.App.OleServerBusyMsgText = tr(u"もうしばらくお待ち下さい");

    std::unique_ptr<os::AutomationObject> browser = p.CreateObject(u"InternetExplorer.application");
    bool navigated = false;
    if (browser) {
        navigated = browser->Invoke(u"Navigate", {os::Variant(address)});
    }
    for (int i = 0; i < 20; ++i) {
        // A failing read counts as busy.
        const auto busy = browser ? browser->Get(u"Busy") : std::nullopt;
        if (busy && std::holds_alternative<bool>(*busy) && !std::get<bool>(*busy)) {
            break;
        }
        Sleep(100);
    }
    if (browser) {
        browser->Put(u"Visible", os::Variant(true));
    }
    events::eventLoop().DoEvents();
    browser.reset(); // the browser window stays open
    p.App.OleRequestPendingTimeout = saved;
    return navigated;
}
