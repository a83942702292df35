#include "claim/ClaimProcess.h"
#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"
#include "memory/MReleaseRun.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/WorkerProcess.h"
#include "platform/linux/XdgDesktop.h"
#include "platform/qt/PortalHotkey.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtForms.h"
#include "platform/x11/X11Hotkey.h"
#include "windows/MResident.h"
#include "windows/frmZelnor.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

int main(int argc, char* argv[])
{
    SetUiLanguage(linuxos::LinuxPlatform::uiLanguage());
    const auto arguments = linuxos::LinuxPlatform::argumentsFrom(argc, argv);
    // --help and --version need neither a display nor the single-instance lock.
    if (const InfoRequest info = InfoRequested(arguments); info != InfoRequest::None) {
        std::fputs(toUtf8(info == InfoRequest::Help ? UsageText() : VersionText()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    linuxos::LinuxPlatform linuxPlatform(arguments);
    os::setPlatform(&linuxPlatform);
    linuxos::XdgDesktop xdgDesktop;
    desktop::setDesktop(&xdgDesktop);
    // The release's blocks are held by a process of their own, beside the program.
    const ClaimRunner claim = ClaimInWorker(linuxos::besideProgram("zelnor-claim"));

    // An automatic run must fall back to the report without a window rather than
    // fail, so its display is tried in full; a window's start asks only whether
    // the server's socket answers.
    const CommandSwitches switches = ReadSwitches(linuxPlatform.Command());
    // The Windows installers' task options: here the packages' timer says how.
    if (switches.task != GnuOptions::Task::None) {
        return ScheduleHourlyRelease(switches);
    }
    const Clocks clocks = SystemClocks();
    const bool automatic = switches.Automatic();
    // "--no-window" asks no display at all.
    const auto display = automatic && switches.noWindow
        ? std::nullopt
        : qtforms::displayPlatform(automatic ? qtforms::DisplayCheck::Handshake : qtforms::DisplayCheck::Socket);
    // cron, a remote shell, a platform without a screen: the automatic mode runs
    // without a window; a window's start says what it could not open.
    const auto withoutWindow = [&claim, &switches, &clocks] {
        console::ConsoleEventLoop consoleLoop;
        events::setEventLoop(&consoleLoop);
        if (switches.Automatic()) {
            UnattendedRun run(switches, claim, clocks);
            return run.RunWithoutWindow([&switches, &clocks] { CheckInstance(switches, clocks); });
        }
        CheckInstance(switches, clocks);
        std::fputs(qtforms::noDisplayMessage().c_str(), stderr);
        return 2;
    };
    if (!display) {
        return withoutWindow();
    }

    // An unattended run whose display goes away ends with its record too.
    std::function<int()> lastWords;
    if (automatic) {
        // Stamped now: the run's start, as the time of a display that went away is not known ahead.
        const RunOutcome lost = StampRecord(
            UnmeasuredRun(RunOutcome::Result::Stopped, RunReason::DisplayLost, ThresholdValue(switches.strAboveValue)),
            clocks.wall());
        lastWords = [lost, &switches] {
            std::fputs((RecordLine(lost) + "\n").c_str(), stdout);
            PublishRun(lost, switches.textfileDir);
            return static_cast<int>(ExitStatusFor(lost.reason));
        };
    }
    qtforms::installFatalHandler(*display, lastWords);
    qtforms::Application app(argc, argv, *display);
    const bool screen = app.HasScreen();
    qtforms::displayStarted();
    if (!screen) {
        // An immediate end: the plug-in that failed need not be taken down.
        linuxPlatform.End(withoutWindow());
    }
    qtforms::QtEventLoop qtLoop;
    events::setEventLoop(&qtLoop);
    qtforms::QtRuntime runtime;
    forms::setRuntime(&runtime);
    // The global hotkey: a grab on an X display (its own connection); on a
    // Wayland desktop, which gives keys to the program in front alone, the
    // desktop portal's global shortcuts where it offers them.
    std::optional<x11::X11Hotkey> x11Hotkey;
    std::optional<qtforms::PortalHotkey> portalHotkey;
    if (app.PlatformName() == "xcb") {
        xdgDesktop.SetHotkeyGrabber(&x11Hotkey.emplace());
    } else if (qtforms::PortalHotkey::Offered()) {
        xdgDesktop.SetHotkeyGrabber(&portalHotkey.emplace());
    }

    frmZelnor window(claim);
    window.Form_Load();
    const auto resident = ShowMainWindow(window, claim);
    if (resident) {
        app.KeepRunningWithoutWindows(); // the icon holds the program, not a window
    }
    return app.Run();
}
