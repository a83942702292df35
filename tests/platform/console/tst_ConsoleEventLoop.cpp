#include "platform/console/ConsoleEventLoop.h"

#include "TestText.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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
    loop.EndWithWindow(nullptr, [&] { ended = true; });
    loop.DoEvents();
    CHECK_FALSE(ended);
}

TEST_CASE("a pause really waits")
{
    console::ConsoleEventLoop loop;
    const auto start = std::chrono::steady_clock::now();
    loop.Sleep(30);
    CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(30));
}

TEST_CASE("a message goes to standard error with its title")
{
    // Standard error into a file for the length of the message.
    std::FILE* file = std::tmpfile();
    REQUIRE(file != nullptr);
    std::fflush(stderr);
    const int saved = dup(fileno(stderr));
    REQUIRE(saved >= 0);
    REQUIRE(dup2(fileno(file), fileno(stderr)) >= 0);
    console::ConsoleEventLoop().MsgBoxCritical(u"２重起動は駄目です", u"２重起動エラー");
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::rewind(file);
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    CHECK(std::string(text, n) == "２重起動エラー: ２重起動は駄目です\n");
}
