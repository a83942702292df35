/*
 * Runs OpenHomePage against a fake browser object that can stay busy, refuse to navigate or fail
 * to be created. The call sequence is to create the object, navigate, poll "Busy" with sleeps in
 * between, make the window visible and release it. The pending-request timeout is raised for that
 * time and put back afterwards, and the fakes record the calls and sleeps for checking.
 */
#include "FakeEventLoop.h"
#include "FakePlatform.h"
#include "shell/MHomePage.h"

#include "TestText.h"

TEST_CASE("browserDriving")
{
    struct Row {
        const char* name;
        int busyReads; // "Busy" reads true this many times
        bool busyUnreadable;
        bool navigateFails;
        bool noObject;
        int waits;
        bool madeVisible;
        bool opened; // what the opener answers
    };
    // Waiting ends after 20 sleeps of 100 ms, two seconds in all. A "Busy" that cannot be read
    // uses up the whole wait, and so does a missing object, while a failed navigation skips the
    // wait but still shows the window.
    const Row rows[] = {
        {"ready at once", 0, false, false, false, 0, true, true},
        {"ready after three waits", 3, false, false, false, 3, true, true},
        {"busy throughout", 1000, false, false, false, 20, true, true},
        {"busy cannot be read", 0, true, false, false, 20, true, true},
        {"navigation fails", 0, false, true, false, 0, true, false},
        {"no browser object", 0, false, false, true, 20, false, false},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        FakePlatform fake;
        FakeEventLoop events;
        fake.App.OleRequestPendingTimeout = 12345;
        fake.browser.busyReadsLeft = row.busyReads;
        fake.browser.busyReadFails = row.busyUnreadable;
        fake.browser.navigateFails = row.navigateFails;
        fake.objectCreationFails = row.noObject;
        CHECK(OpenHomePage(std::u16string(u"https://zelnor.example.org/")) == row.opened);
        CHECK(fake.createdObjects == std::vector<std::u16string>{std::u16string(u"InternetExplorer.application")});
        // Compares number and length of the sleeps at once: three waits must give {100, 100, 100}.
        CHECK(events.sleeps == std::vector<int>(size_t(row.waits), 100));
        CHECK(fake.browser.visible == row.madeVisible);
        if (row.madeVisible) {
            CHECK(fake.browser.calls.front() == std::u16string(u"Navigate https://zelnor.example.org/"));
            CHECK(fake.browser.calls.back() == std::u16string(u"put Visible=true"));
            CHECK(fake.browser.destroyed); // released before returning
        }
        CHECK(events.doEvents == 1);
        CHECK(fake.App.OleRequestPendingTimeout == 12345); // restored, whatever failed
        CHECK(fake.App.OleServerBusyMsgText == std::u16string(u"もうしばらくお待ち下さい"));
        CHECK(!fake.endedWith);
    }
}

TEST_CASE("timeoutIsRaisedWhileDriving")
{
    FakePlatform fake;
    FakeEventLoop events;
    fake.App.OleRequestPendingTimeout = 5000;
    fake.browser.busyReadsLeft = 2;
    std::vector<int> timeoutsWhileWaiting;
    // The raised timeout can be seen just while the call is running, so it is sampled from inside
    // each sleep; two busy answers give two samples.
    events.sleepHook = [&](int) { timeoutsWhileWaiting.push_back(fake.App.OleRequestPendingTimeout); };
    OpenHomePage(std::u16string(u"https://zelnor.example.org/"));
    CHECK(timeoutsWhileWaiting == (std::vector<int>{600000, 600000}));
    CHECK(fake.App.OleRequestPendingTimeout == 5000);
}
