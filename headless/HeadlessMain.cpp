// zelnor-headless: the unattended release for machines without a display (a
// server, a system timer): the same run as "zelnor /AUTO=1" without one, with no
// toolkit at all.
#include "claim/ClaimProcess.h"
#include "memory/AZelnor.h"
#include "memory/MReleaseRun.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "platform/console/ConsoleEventLoop.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/Termination.h"
#include "platform/linux/WorkerProcess.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    SetUiLanguage(linuxos::LinuxPlatform::uiLanguage());
    const auto arguments = linuxos::LinuxPlatform::argumentsFrom(argc, argv);
    if (const InfoRequest info = InfoRequested(arguments); info != InfoRequest::None) {
        std::fputs(toUtf8(info == InfoRequest::Help ? HeadlessUsageText() : VersionText()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    linuxos::LinuxPlatform linuxPlatform(arguments);
    os::setPlatform(&linuxPlatform);
    // --last: the last run's record line, for scripts without Prometheus.
    if (arguments.size() == 1 && arguments.front() == u"--last") {
        return PrintLastRun();
    }
    const CommandSwitches switches = ReadSwitches(linuxPlatform.Command());
    if (!switches.Automatic()) {
        std::fputs(toUtf8(HeadlessUsageText()).c_str(), stderr);
        return 2;
    }
    console::ConsoleEventLoop consoleLoop;
    events::setEventLoop(&consoleLoop);
    const Clocks clocks = SystemClocks();
    // A service manager's time limit (SIGTERM) or Ctrl-C ends the claim at once,
    // and the run still records and publishes how it ended.
    linuxos::watchTermination();
    UnattendedRun run(switches, ClaimInWorker(linuxos::besideProgram("zelnor-claim")), clocks);
    run.WatchTermination(linuxos::terminationRequested);
    return run.RunWithoutWindow([&switches, &clocks] { CheckInstance(switches, clocks); });
}
