/*
 * Checks that the console event loop does its work inline: callbacks run on the caller's thread,
 * pauses block it, and messages go to standard error. Each case builds its own loop, so no state
 * carries over.
 */
#include "platform/console/ConsoleEventLoop.h"

#include "CapturedOutput.h"
#include "TestText.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

TEST_CASE("without a display everything runs on the calling thread")
{
    console::ConsoleEventLoop loop;
    const auto here = std::this_thread::get_id();
    std::thread::id workedOn;
    std::thread::id drewOn;
    loop.RunWhileHandlingEvents([&] {
        workedOn = std::this_thread::get_id();
        loop.OnUiThread([&] { drewOn = std::this_thread::get_id(); });
    });
    CHECK(workedOn == here);
    CHECK(drewOn == here);
    // What the work throws comes out where it was asked for.
    CHECK_THROWS_AS(loop.RunWhileHandlingEvents([] { throw std::runtime_error("stop"); }), std::runtime_error);
    bool ended = false;
    // DoEvents runs before the check so that a callback merely queued for later would be caught
    // too, not just one called at once.
    loop.EndWithWindow(nullptr, [&] { ended = true; });
    loop.DoEvents();
    CHECK_FALSE(ended);
}

TEST_CASE("a pause really waits")
{
    console::ConsoleEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    loop.Sleep(30);
    // Only a lower bound is checked, since a loaded machine may wake the thread late.
    CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(30));
}

TEST_CASE("a message goes to standard error with its title")
{
    CapturedOutput output;
    console::ConsoleEventLoop().MsgBoxCritical(u"２重起動は駄目です", u"２重起動エラー");
    CHECK(output.err() == "２重起動エラー: ２重起動は駄目です\n");
}
