#include "shell/MHomePage.h"

#include "platform/MSLEEP.h"
#include "platform/Platform.h"

void OpenHomePage(const QString& address)
{
    // Every step may fail; the routine goes on with the next one regardless.
    Platform& p = platform();
    const int saved = p.App.OleRequestPendingTimeout;
    p.App.OleRequestPendingTimeout = 600000;
    p.App.OleServerBusyMsgText = QStringLiteral("もうしばらくお待ち下さい");

    std::unique_ptr<AutomationObject> browser = p.CreateObject(QStringLiteral("InternetExplorer.application"));
    if (browser) {
        browser->Invoke(QStringLiteral("Navigate"), {QVariant(address)});
    }
    for (int i = 0; i < 20; ++i) {
        // A failing read counts as busy.
        const auto busy = browser ? browser->Get(QStringLiteral("Busy")) : std::nullopt;
        if (busy && !busy->toBool()) {
            break;
        }
        Sleep(100);
    }
    if (browser) {
        browser->Put(QStringLiteral("Visible"), QVariant(true));
    }
    p.DoEvents();
    browser.reset(); // the browser window stays open
    p.App.OleRequestPendingTimeout = saved;
}
