#include "CapturedOutput.h"
#include "FakePlatform.h"
#include "InLanguage.h"
#include "ZelnorVersion.h"
#include "memory/AZelnor.h"
#include "memory/MAutoRun.h"

#include "TestText.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace {
// 2026-12-13 05:00:00 UTC
constexpr int64_t kNoon = 1797138000;

// Stands for a state file that was found and read, whatever its text is worth; judging the text is
// left to CheckBackOff. The path is set because the warnings about a corrupt or future-dated
// record quote it.
os::StateFile stateWith(std::string text)
{
    os::StateFile f;
    f.status = os::StateFile::Status::Read;
    f.text = std::move(text);
    f.path = u"/home/u/.local/state/zelnor/last-release";
    return f;
}

// Figures as a reading gives them: the usage, free and total memory in KB.
MemoryFigures figuresOf(int64_t usage, int64_t freeKB, int64_t totalKB = 0)
{
    // The total goes in twice, in bytes and in KB, so the two cannot disagree. With 24 * 1024 *
    // 1024 KB the byte figure is 25769803776, the number the metrics tests expect. The record line
    // has no total, so its tests leave it at 0.
    return MemoryFigures{totalKB * 1024, totalKB, freeKB, usage};
}

// Times in the texts are local: the tests fix the zone (nine hours east of UTC,
// in the form both C libraries read).
struct InTokyo {
    // In a TZ value the offset is what must be added to local time to get UTC, so -9 means nine
    // hours ahead. The destructor takes TZ away altogether, so tests that run later see the
    // machine's own zone.
    InTokyo() { setZone("TZ=JST-9"); }
    ~InTokyo() { setZone("TZ="); }
    static void setZone(const char* setting)
    {
#ifdef _WIN32
        // _putenv wants name and value in one string, which is why the settings are written as
        // "TZ=...". An empty value removes the variable, so "TZ=" needs no case of its own here.
        _putenv(setting);
        _tzset();
#else
        // setenv takes name and value apart, so the first three characters are cut off: "TZ=JST-9"
        // gives "JST-9". The empty setting has to become unsetenv, because an empty TZ is read as
        // UTC and not as the system's zone. The tzset call afterwards makes the C library take up
        // the change.
        const std::string s(setting);
        if (s == "TZ=") {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", s.substr(3).c_str(), 1);
        }
        ::tzset();
#endif
    }
};
} // namespace

// The parser must accept exactly what the formatter writes, plus the older format, and give
// nothing for all the rest. A half-understood file could otherwise hold releases back for a wrong
// reason or a wrong time.
TEST_CASE("the state file reads back what was written, and nothing else")
{
    // The three values are, in order, the end time, the usage after the release and the threshold,
    // as the text below shows.
    LastRelease last{kNoon, 85, 80};
    last.estimateMB = 2048;
    last.gainMB = -48; // a gain may be below zero
    // The exact text is checked as well as the round trip: a key renamed in the writer and the
    // reader alike would still round-trip, but would no longer match files already on disk.
    const std::string text = FormatLastRelease(last);
    CHECK(text
          == "format=2\nended=1797138000\nusage_after=85\nthreshold=80\nestimate_mb=2048\ngain_mb=-48\nstopped=0\n");
    CHECK(ParseLastRelease(text) == last);
    // An estimate or gain that was not known is written as a key with an empty value, not left out
    // and not as 0. The second format thus has the same seven lines in each case, and an unknown
    // gain stays distinct from a gain of nothing.
    LastRelease unknown{kNoon, 41, 80};
    unknown.stopped = true;
    CHECK(FormatLastRelease(unknown)
          == "format=2\nended=1797138000\nusage_after=41\nthreshold=80\nestimate_mb=\ngain_mb=\nstopped=1\n");
    CHECK(ParseLastRelease(FormatLastRelease(unknown)) == unknown);
    // The first version's file, written before a release knew its gain, still holds back.
    const auto first = ParseLastRelease("format=1\nended=1\nusage_after=85\nthreshold=80\n");
    REQUIRE(first);
    // Fields the first format does not have keep their defaults: no estimate, no gain, not
    // stopped. Such a record is judged by usage alone, and since 85 is not below 80 the release
    // counts as one that did not help.
    CHECK(*first == LastRelease{1, 85, 80});
    CHECK_FALSE(first->Helped());

    struct Row {
        const char* name;
        std::string text;
    };
    // Each row breaks one rule of the format: a known format number, that format's own keys, all
    // of them, in order, one per line, ending in a bare newline, with whole numbers that have no
    // space or tail. Usage may go up to 100, the threshold only from 1 to 99. The row with a zero
    // byte gives its length explicitly, because a string built from the bare literal would end at
    // that byte.
    const Row corrupt[] = {
        {"empty", ""},
        {"another format", "format=3\nended=1\nusage_after=85\nthreshold=80\n"},
        {"the second format with the first's keys alone", "format=2\nended=1\nusage_after=85\nthreshold=80\n"},
        {"the first format with the second's keys",
         "format=1\nended=1\nusage_after=85\nthreshold=80\nestimate_mb=\ngain_mb=\nstopped=0\n"},
        {"no format line", "ended=1\nusage_after=85\nthreshold=80\n"},
        {"a key missing", "format=1\nended=1\nthreshold=80\n"},
        {"keys out of order", "format=1\nusage_after=85\nended=1\nthreshold=80\n"},
        {"a line more", "format=1\nended=1\nusage_after=85\nthreshold=80\nx=1\n"},
        {"a negative time", "format=1\nended=-5\nusage_after=85\nthreshold=80\n"},
        {"not a number", "format=1\nended=soon\nusage_after=85\nthreshold=80\n"},
        {"a number with a tail", "format=1\nended=12x\nusage_after=85\nthreshold=80\n"},
        {"a space in the value", "format=1\nended= 12\nusage_after=85\nthreshold=80\n"},
        {"usage over 100", "format=1\nended=1\nusage_after=101\nthreshold=80\n"},
        {"threshold 0", "format=1\nended=1\nusage_after=85\nthreshold=0\n"},
        {"threshold 100", "format=1\nended=1\nusage_after=85\nthreshold=100\n"},
        {"a time past 64 bits", "format=1\nended=99999999999999999999\nusage_after=85\nthreshold=80\n"},
        {"Windows line ends", "format=1\r\nended=1\r\nusage_after=85\r\nthreshold=80\r\n"},
        {"a key that only starts alike", "format=1\nendedx=1\nusage_after=85\nthreshold=80\n"},
        {"binary", std::string("format=1\0\nended=1\nusage_after=85\nthreshold=80\n", 47)},
        {"a negative estimate",
         "format=2\nended=1\nusage_after=85\nthreshold=80\nestimate_mb=-1\ngain_mb=\nstopped=0\n"},
        {"a gain that is no number",
         "format=2\nended=1\nusage_after=85\nthreshold=80\nestimate_mb=\ngain_mb=-\nstopped=0\n"},
        {"stopped neither 0 nor 1",
         "format=2\nended=1\nusage_after=85\nthreshold=80\nestimate_mb=\ngain_mb=\nstopped=2\n"},
        {"stopped empty", "format=2\nended=1\nusage_after=85\nthreshold=80\nestimate_mb=\ngain_mb=\nstopped=\n"},
    };
    for (const Row& row : corrupt) {
        // Adds the row's name to a failure message; without it a failed check in the loop would
        // not tell which row it was.
        INFO(std::string(row.name));
        CHECK_FALSE(ParseLastRelease(row.text));
    }
}

namespace {
// Builds a release that ended at kNoon under a threshold of 80, so that the back-off cases differ
// only in the usage it left, its estimate, its gain and whether it was stopped.
LastRelease measured(int64_t usageAfter, std::optional<int64_t> estimateMB, std::optional<int64_t> gainMB,
                     bool stopped = false)
{
    LastRelease last{kNoon, usageAfter, 80};
    last.estimateMB = estimateMB;
    last.gainMB = gainMB;
    last.stopped = stopped;
    return last;
}
} // namespace

// A release helped when usage came below the threshold and, where an estimate was known, the gain
// reached at least half of it. One stopped for lack of room gets the short wait whatever its
// figures, as memory may free up soon. A record that cannot be used holds nothing back: the run
// goes on with a warning.
TEST_CASE("the back-off holds for an hour after a release that did not help, and ten minutes after any other")
{
    struct Row {
        const char* name;
        os::StateFile state;
        int64_t now;
        std::optional<int64_t> holdsFor; // the hold, when the release holds this one back
        const char16_t* warning; // the start of the warning, or nullptr for none
    };
    // A default StateFile is the case of no file yet, as on a first run, and brings neither a hold
    // nor a warning.
    const os::StateFile missing;
    os::StateFile unreadable;
    unreadable.status = os::StateFile::Status::Unreadable;
    unreadable.problem = u"/s/last-release は通常のファイルではありません";
    // 85 is not below the threshold of 80, so this release failed to help; the one with 41 below
    // did help. Neither has an estimate, so usage alone decides.
    const std::string notHelped = FormatLastRelease({kNoon, 85, 80});
    const std::string helped = FormatLastRelease({kNoon, 41, 80});
    // The times sit on both sides of each limit: 599 seconds after a release that helped it still
    // holds and at 600 it does not, and the same for 3599 and 3600 after one that did not. The
    // gain cases use 700 seconds, past the ten minutes but within the hour, so a hold there can
    // only be the long one. Of an estimate of 2048 MB, a gain of 1023 is too little and 1024 is
    // enough.
    const Row rows[] = {
        {"no state", missing, kNoon, std::nullopt, nullptr},
        {"helped: usage came below the threshold, a minute ago", stateWith(helped), kNoon + 60, 600, nullptr},
        {"helped, 9 minutes 59 seconds ago", stateWith(helped), kNoon + 599, 600, nullptr},
        {"helped, ten minutes ago", stateWith(helped), kNoon + 600, std::nullopt, nullptr},
        {"did not help, just now", stateWith(notHelped), kNoon, 3600, nullptr},
        {"did not help, 59 minutes 59 seconds ago", stateWith(notHelped), kNoon + 3599, 3600, nullptr},
        {"did not help, an hour ago", stateWith(notHelped), kNoon + 3600, std::nullopt, nullptr},
        {"did not help, a day ago", stateWith(notHelped), kNoon + 86400, std::nullopt, nullptr},
        {"ended exactly at the threshold: did not help", stateWith(FormatLastRelease({kNoon, 80, 80})), kNoon + 10,
         3600, nullptr},
        {"below the threshold, but gained less than half its estimate",
         stateWith(FormatLastRelease(measured(41, 2048, 1023))), kNoon + 700, 3600, nullptr},
        {"gained exactly half its estimate", stateWith(FormatLastRelease(measured(41, 2048, 1024))), kNoon + 700,
         std::nullopt, nullptr},
        {"gained less than nothing of an estimate of nothing", stateWith(FormatLastRelease(measured(41, 0, -5))),
         kNoon + 700, std::nullopt, nullptr},
        {"stopped for room: tried again after the gap", stateWith(FormatLastRelease(measured(85, 2048, 0, true))),
         kNoon + 599, 600, nullptr},
        {"stopped for room, ten minutes ago", stateWith(FormatLastRelease(measured(85, 2048, 0, true))), kNoon + 600,
         std::nullopt, nullptr},
        {"corrupt", stateWith("format=1\nended=x\n"), kNoon, std::nullopt,
         u"前回の開放の記録を使わずに続けます: /home/u/.local/state/zelnor/last-release の内容が正しくありません。"},
        {"future-dated", stateWith(notHelped), kNoon - 1, std::nullopt,
         u"前回の開放の記録を使わずに続けます: /home/u/.local/state/zelnor/last-release の時刻 "
         u"2026-12-13T05:00:00Z が未来です。"},
        {"unreadable", unreadable, kNoon, std::nullopt,
         u"前回の開放の記録を使わずに続けます: /s/last-release は通常のファイルではありません。"},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        const BackOff b = CheckBackOff(row.state, row.now);
        // Whether there is a hold is compared first, and the values are read only when both sides
        // have one, so a wrong answer fails this check instead of reading an empty optional.
        CHECK(b.holdingBack.has_value() == row.holdsFor.has_value());
        if (b.holdingBack && row.holdsFor) {
            CHECK(b.holdingBack->ended == kNoon);
            // The length is asked of the record itself, which shows that the right rule was
            // chosen; a hold alone could come from either of the two waits.
            CHECK(b.holdingBack->HoldsBackFor() == *row.holdsFor);
        }
        // The whole warning is compared, and a null in the row means that it must be empty. A
        // usable record therefore may not bring a stray warning along with the right answer.
        CHECK(b.warning == (row.warning != nullptr ? std::u16string(row.warning) : std::u16string()));
    }
}

// The state file keeps UTC seconds, but these sentences are for people, so kNoon (05:00 UTC) must
// read 14:00 here. Without the fixture the expected texts would hold only on machines set to that
// zone.
TEST_CASE_FIXTURE(InTokyo, "a skip says when and how the last release ended, in local time, and until when")
{
    // NoGainLine picks its sentence by what went wrong. With 85 against 80 the usage stayed too
    // high, so it names the threshold; with 41 the usage was fine but 300 MB is less than half of
    // 2048, so it names gain and estimate. Both waits end an hour after 14:00, while GapLine adds
    // ten minutes.
    CHECK(NoGainLine({kNoon, 85, 80})
          == u"前回の開放は 2026-12-13 14:00 にメモリ使用量 85 % で終わり、/ABOVE=80 を下回らなかったため、"
             u"2026-12-13 15:00 まで開放しません。");
    CHECK(NoGainLine(measured(41, 2048, 300))
          == u"前回の開放（2026-12-13 14:00）で増えた使用可能メモリは 300 MB で、見込みの 2048 MB "
             u"の半分に届かなかったため、2026-12-13 15:00 まで開放しません。");
    CHECK(GapLine({kNoon, 41, 80})
          == u"前回の開放（2026-12-13 14:00）から 10 分たっていないため、2026-12-13 14:10 "
             u"まで開放しません。");
}

// The record is meant to be split at spaces and '=' by other programs, so the lines are compared
// whole: a key that moved, vanished or was filled where the run had no figure would show up here.
TEST_CASE("the record line for each result")
{
    // The result is not set here: a default RunOutcome counts as completed, as the first expected
    // line shows. The odd remainders, 1023 KB here and 5 bytes in the claim, must disappear in the
    // whole MB written.
    RunOutcome completed;
    completed.before = figuresOf(83, 4 * 1024 * 1024 + 1023); // 4096 MB and a little: rounded down
    completed.after = figuresOf(41, 14020 * 1024);
    completed.release.claimedBytes = (int64_t{12052} << 20) + 5;
    completed.seconds = 3.45; // tenths round half away from zero
    RunOutcome withThreshold = completed;
    withThreshold.threshold = 80;
    RunOutcome stopped = withThreshold;
    stopped.result = RunOutcome::Result::Stopped;
    stopped.reason = RunReason::NoRoomCgroup;
    stopped.release.claimedBytes = 0;
    stopped.after->usagePercent = 83;
    // Below a twentieth of a second the tenths come out as 0.0. That is a measured duration,
    // unlike the empty value of a run that made no release.
    stopped.seconds = 0.04;
    RunOutcome afterUnread = completed;
    afterUnread.after.reset(); // never made up
    // A skipped run has figures from before only. It claimed nothing and took no time, so those
    // keys stay empty instead of reading 0, which would look like a release that achieved nothing.
    RunOutcome below;
    below.result = RunOutcome::Result::Skipped;
    below.reason = RunReason::BelowThreshold;
    below.before = figuresOf(4, 23594 * 1024 + 287);
    below.threshold = 99;
    RunOutcome noGain = below;
    noGain.reason = RunReason::NoGainRecently;
    noGain.before->usagePercent = 86;
    noGain.threshold = 80;
    // A skip for no gain also carries the release it was skipped for. It fills last_ended and
    // last_usage, which are empty in the other rows.
    noGain.last = LastRelease{kNoon, 85, 80};
    RunOutcome broken = completed;
    broken.seconds = -1; // a clock that went back reads as nothing
    broken.release.claimedBytes = -7;
    // UnmeasuredRun is for a run that ended before memory was read: the figures before are missing
    // too, and only result, reason and threshold are there to write.
    RunOutcome refused = UnmeasuredRun(RunOutcome::Result::Refused, RunReason::AlreadyRunning, 80);
    RunOutcome stamped = completed;
    stamped.time = kNoon;
    stamped.host = "web-01.example.org";
    stamped.version = "3.00";
    RunOutcome measured = completed;
    // The effect lists available gain, dropped cache and swapped memory, in bytes. 7 << 19 is 3.5
    // MB, and its negative must give -3; a right shift of the negative number would give -4. The
    // swapped 0 is written as 0 because it was measured.
    measured.effect = {-(int64_t{7} << 19), int64_t{6585} << 20, 0}; // -3.5 MB: whole MB towards zero
    // Only the gain is set, as on a system that tells nothing about cache or swap. The other two
    // keys must then be empty, not 0.
    RunOutcome gainOnly = completed;
    gainOnly.effect.availableGain = int64_t{2048} << 20;
    RunOutcome skippedWithEffect = below;
    // The effect is filled in on purpose although nothing was released: the result decides whether
    // it is written, so leftover figures cannot show up in a skip's line.
    skippedWithEffect.effect = measured.effect;
    RunOutcome oddHost = refused;
    oddHost.host = "my host=x\n"; // no space, '=' or line end can split the line

    // Every line has every key, in the same order; what a run lacks is empty.
    struct Row {
        const char* name;
        // The rows refer to the outcomes above without copying them, so those must stay alive and
        // unchanged until the loop is done.
        const RunOutcome& record;
        std::string line;
    };
    const Row rows[] = {
        {"completed", completed,
         "time= host= version= result=completed reason= usage_before=83 usage_after=41 free_before_mb=4096 "
         "free_after_mb=14020 claimed_mb=12052 seconds=3.5 threshold= last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"completed with a threshold", withThreshold,
         "time= host= version= result=completed reason= usage_before=83 usage_after=41 free_before_mb=4096 "
         "free_after_mb=14020 claimed_mb=12052 seconds=3.5 threshold=80 last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"stopped", stopped,
         "time= host= version= result=stopped reason=no-room-cgroup usage_before=83 usage_after=83 "
         "free_before_mb=4096 free_after_mb=14020 claimed_mb=0 seconds=0.0 threshold=80 last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"figures after that could not be read", afterUnread,
         "time= host= version= result=completed reason= usage_before=83 usage_after= free_before_mb=4096 "
         "free_after_mb= claimed_mb=12052 seconds=3.5 threshold= last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"skipped below the threshold", below,
         "time= host= version= result=skipped reason=below-threshold usage_before=4 usage_after= "
         "free_before_mb=23594 free_after_mb= claimed_mb= seconds= threshold=99 last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"skipped for no gain", noGain,
         "time= host= version= result=skipped reason=no-gain-recently usage_before=86 usage_after= "
         "free_before_mb=23594 free_after_mb= claimed_mb= seconds= threshold=80 last_ended=2026-12-13T05:00:00Z "
         "last_usage=85 available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"figures below zero read as zero", broken,
         "time= host= version= result=completed reason= usage_before=83 usage_after=41 free_before_mb=4096 "
         "free_after_mb=14020 claimed_mb=0 seconds=0.0 threshold= last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"refused: no figures", refused,
         "time= host= version= result=refused reason=already-running usage_before= usage_after= free_before_mb= "
         "free_after_mb= claimed_mb= seconds= threshold=80 last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"stamped", stamped,
         "time=2026-12-13T05:00:00Z host=web-01.example.org version=3.00 result=completed reason= usage_before=83 "
         "usage_after=41 free_before_mb=4096 free_after_mb=14020 claimed_mb=12052 seconds=3.5 threshold= "
         "last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"a host name that would split the line", oddHost,
         "time= host=my_host_x_ version= result=refused reason=already-running usage_before= usage_after= "
         "free_before_mb= free_after_mb= claimed_mb= seconds= threshold=80 last_ended= last_usage= available_gain_mb= cache_dropped_mb= swapped_mb="},
        {"measured: the gain below zero, the cache given up, nothing swapped", measured,
         "time= host= version= result=completed reason= usage_before=83 usage_after=41 free_before_mb=4096 "
         "free_after_mb=14020 claimed_mb=12052 seconds=3.5 threshold= last_ended= last_usage= available_gain_mb=-3 "
         "cache_dropped_mb=6585 swapped_mb=0"},
        {"measured where the system tells only the gain", gainOnly,
         "time= host= version= result=completed reason= usage_before=83 usage_after=41 free_before_mb=4096 "
         "free_after_mb=14020 claimed_mb=12052 seconds=3.5 threshold= last_ended= last_usage= available_gain_mb=2048 "
         "cache_dropped_mb= swapped_mb="},
        {"a skip has no effect to tell", skippedWithEffect,
         "time= host= version= result=skipped reason=below-threshold usage_before=4 usage_after= "
         "free_before_mb=23594 free_after_mb= claimed_mb= seconds= threshold=99 last_ended= last_usage= "
         "available_gain_mb= cache_dropped_mb= swapped_mb="},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        CHECK(RecordLine(row.record) == row.line);
    }
}

// Written records carry the time, this machine's name and the version.
TEST_CASE("a record is stamped as it is written")
{
    // StampRecord is not handed this object; having it in scope is what makes the host name come
    // from it and not from the real machine.
    FakePlatform fake;
    fake.hostName = u"build-7";
    const RunOutcome run = StampRecord(UnmeasuredRun(RunOutcome::Result::Stopped, RunReason::DisplayLost), kNoon);
    // Only the start of the line is compared, as the keys after the reason have a test of their
    // own. The space at the end makes sure the reason is the whole word and not the start of a
    // longer one.
    CHECK(RecordLine(run).starts_with("time=2026-12-13T05:00:00Z host=build-7 version=" ZELNOR_VERSION_TEXT
                                      " result=stopped reason=display-lost "));
}

// The kind of stop decides which field matters. Refused before anything was claimed and stopped
// midway both look at the limit that was hit, with different words for the same limit; a failed
// release looks at the failure instead.
TEST_CASE("a stop's reason is one word for each cause")
{
    // Goes through StopReason and RunReasonWord together, so a row covers the way from a
    // ReleaseResult to the word that ends up in the record.
    const auto with = [](ReleaseStop stop, HeadroomLimit limit, ReleaseFailure failure) {
        ReleaseResult r;
        r.stop = stop;
        r.limit = limit;
        r.failure = failure;
        return std::string(RunReasonWord(StopReason(r)));
    };
    struct Row {
        ReleaseStop stop;
        HeadroomLimit limit;
        ReleaseFailure failure;
        const char* word;
    };
    // The field that does not count for a stop is None in its row, so a reason taken from the
    // wrong field cannot give the expected word.
    const Row rows[] = {
        {ReleaseStop::Refused, HeadroomLimit::Memory, ReleaseFailure::None, "no-room-memory"},
        {ReleaseStop::Refused, HeadroomLimit::Cgroup, ReleaseFailure::None, "no-room-cgroup"},
        {ReleaseStop::Refused, HeadroomLimit::Commit, ReleaseFailure::None, "no-room-commit"},
        {ReleaseStop::Stopped, HeadroomLimit::Memory, ReleaseFailure::None, "room-ran-out-memory"},
        {ReleaseStop::Stopped, HeadroomLimit::Cgroup, ReleaseFailure::None, "room-ran-out-cgroup"},
        {ReleaseStop::Stopped, HeadroomLimit::Commit, ReleaseFailure::None, "room-ran-out-commit"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::TotalUnknown, "total-unknown"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::HeadroomUnreadable, "figures-unreadable"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::ReserveRefused, "reserve-refused"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::PopulateRefused, "claim-refused"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::EndedBySystem, "ended-by-system"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::Stalled, "claim-stalled"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::AnotherRelease, "another-release"},
        {ReleaseStop::Failed, HeadroomLimit::None, ReleaseFailure::Unexpected, "unexpected"},
    };
    for (const Row& row : rows) {
        INFO(row.word);
        CHECK(with(row.stop, row.limit, row.failure) == row.word);
    }
}

namespace {
// The families every run writes, then what it read, as the collector sees them.
std::string runInfo(const std::string& time, const std::string& info);

// The head of every metrics file: when, how, by which version, with which threshold
// (none: left out).
std::string runHead(const std::string& time, const std::string& info, const std::string& threshold = "0.80")
{
    // Without a threshold the whole family goes, its HELP and TYPE lines included. A missing
    // figure is thus absent from the file, not a sample of 0 that a graph would show as a real
    // setting.
    std::string thresholdFamily;
    if (!threshold.empty()) {
        thresholdFamily = "# HELP zelnor_threshold_ratio The last run's /ABOVE= threshold (0 to 1), when it had one.\n"
                          "# TYPE zelnor_threshold_ratio gauge\n"
                          "zelnor_threshold_ratio "
            + threshold + "\n";
    }
    // The order is part of what is checked: run time, run info, version, then threshold, with the
    // memory families following in the callers' texts.
    return runInfo(time, info)
        + "# HELP zelnor_build_info The version of Zelnor that wrote this file.\n"
          "# TYPE zelnor_build_info gauge\n"
          "zelnor_build_info{version=\"3.00\"} 1\n"
        + thresholdFamily;
}

// The info text is the label set with its braces. The sample's value is a constant 1, because what
// it has to tell is in the labels.
std::string runInfo(const std::string& time, const std::string& info)
{
    return "# HELP zelnor_last_run_timestamp_seconds When Zelnor's last run ended, in seconds since 1970 (UTC).\n"
           "# TYPE zelnor_last_run_timestamp_seconds gauge\n"
           "zelnor_last_run_timestamp_seconds "
        + time
        + "\n"
          "# HELP zelnor_last_run_info How the last run ended: result completed, stopped, skipped or refused, and "
          "the record line's reason.\n"
          "# TYPE zelnor_last_run_info gauge\n"
          "zelnor_last_run_info"
        + info + " 1\n";
}

// The 24 GB of measuredRun in bytes: 24 * 1024 * 1024 KB times 1024.
const std::string kTotal = "# HELP zelnor_memory_total_bytes Physical memory, as the last run read it.\n"
                           "# TYPE zelnor_memory_total_bytes gauge\n"
                           "zelnor_memory_total_bytes 25769803776\n";

// Takes ready-made sample lines, not numbers, so a row can give both moments or only the one
// before. The HELP and TYPE lines stay in either case, since there is at least one sample under
// them.
std::string figures(const std::string& freeSamples, const std::string& usageSamples)
{
    return "# HELP zelnor_memory_free_bytes Free (available) physical memory before and after the last run's "
           "release.\n"
           "# TYPE zelnor_memory_free_bytes gauge\n"
        + freeSamples
        + "# HELP zelnor_memory_usage_ratio Memory usage (0 to 1) before and after the last run's release.\n"
          "# TYPE zelnor_memory_usage_ratio gauge\n"
        + usageSamples;
}

// The arguments follow the file's order: claim, duration, end time. ReleaseMetrics has the end
// time first, so values must not be carried over from one to the other by position.
std::string releaseTail(const std::string& claimed, const std::string& seconds, const std::string& ended)
{
    return "# HELP zelnor_release_claimed_bytes Memory the last completed release claimed at its peak.\n"
           "# TYPE zelnor_release_claimed_bytes gauge\n"
           "zelnor_release_claimed_bytes "
        + claimed
        + "\n"
          "# HELP zelnor_release_duration_seconds How long the last completed release took.\n"
          "# TYPE zelnor_release_duration_seconds gauge\n"
          "zelnor_release_duration_seconds "
        + seconds
        + "\n"
          "# HELP zelnor_last_release_timestamp_seconds When the last completed release ended, in seconds since 1970 "
          "(UTC).\n"
          "# TYPE zelnor_last_release_timestamp_seconds gauge\n"
          "zelnor_last_release_timestamp_seconds "
        + ended + "\n";
}

// One completed run with round MB figures that stay exact in bytes: 4096 MB is 4294967296, 14020
// MB is 14701035520 and the claim of 12052 MB is 12637437952. Version and time are set by hand
// because MetricsText writes what the outcome holds, and runHead expects exactly these.
RunOutcome measuredRun()
{
    RunOutcome run;
    run.time = kNoon;
    run.before = figuresOf(83, 4096 * 1024, 24 * 1024 * 1024);
    run.after = figuresOf(7, 14020 * 1024, 24 * 1024 * 1024);
    run.release.claimedBytes = int64_t{12052} << 20;
    run.seconds = 3.45;
    run.threshold = 80;
    run.version = "3.00";
    return run;
}
} // namespace

// The file is replaced at each run, so what the last completed release did would be lost at the
// next skip if it were not handed in again. A completed run writes its own release and ignores the
// earlier one; each other result passes the earlier one on, or leaves those families out when
// there is none.
TEST_CASE("the metrics file for each result, in base units, the last completed release kept")
{
    const RunOutcome completed = measuredRun();
    RunOutcome stopped = completed;
    stopped.result = RunOutcome::Result::Stopped;
    stopped.reason = RunReason::RoomRanOutCgroup;
    // A stopped run did work on memory, so its figures after are written too, unlike a skip's;
    // here usage is the same 83 % before and after.
    stopped.after->usagePercent = 83;
    RunOutcome afterUnread = completed; // the figures after could not be read: left out, never made up
    afterUnread.after.reset();
    // The copy still holds figures after and a claim from the completed run. The expected text has
    // neither, so the result decides what is written and not merely which fields are set.
    RunOutcome skipped = completed;
    skipped.result = RunOutcome::Result::Skipped;
    skipped.reason = RunReason::BelowThreshold;
    skipped.before->usagePercent = 4;
    RunOutcome refused = UnmeasuredRun(RunOutcome::Result::Refused, RunReason::AlreadyRunning, 80);
    // UnmeasuredRun leaves time and version unset, so they are filled in here for the head that
    // each file begins with.
    refused.time = kNoon;
    refused.version = "3.00";
    RunOutcome noThreshold = refused;
    noThreshold.threshold.reset();
    RunOutcome usageOfAll = completed;
    // The upper end of the ratio: 100 % must read 1.00. At the other end 7 % must read 0.07, which
    // a missing leading zero would turn into 0.7.
    usageOfAll.after->usagePercent = 100;
    // An earlier release is held as text and goes into the new file as it stands, so it cannot
    // drift by being rounded again at each run. The last three values are its effect, empty
    // because it was not measured, and so their families are left out.
    const ReleaseMetrics earlier{"1797130000", "1048576", "0.7", {}, {}, {}};

    const std::string before = "zelnor_memory_free_bytes{when=\"before\"} 4294967296\n";
    const std::string after = "zelnor_memory_free_bytes{when=\"after\"} 14701035520\n";
    struct Row {
        const char* name;
        const RunOutcome& run;
        std::optional<ReleaseMetrics> previous;
        std::string text;
    };
    const Row rows[] = {
        {"completed: its own release, whatever came before", completed, earlier,
         runHead("1797138000", "{result=\"completed\",reason=\"\"}") + kTotal
             + figures(before + after,
                       "zelnor_memory_usage_ratio{when=\"before\"} 0.83\n"
                       "zelnor_memory_usage_ratio{when=\"after\"} 0.07\n")
             + releaseTail("12637437952", "3.5", "1797138000")},
        {"stopped: the figures after, the earlier release kept", stopped, earlier,
         runHead("1797138000", "{result=\"stopped\",reason=\"room-ran-out-cgroup\"}") + kTotal
             + figures(before + after,
                       "zelnor_memory_usage_ratio{when=\"before\"} 0.83\n"
                       "zelnor_memory_usage_ratio{when=\"after\"} 0.83\n")
             + releaseTail("1048576", "0.7", "1797130000")},
        {"skipped: the figures before only, the earlier release kept", skipped, earlier,
         runHead("1797138000", "{result=\"skipped\",reason=\"below-threshold\"}") + kTotal
             + figures(before, "zelnor_memory_usage_ratio{when=\"before\"} 0.04\n")
             + releaseTail("1048576", "0.7", "1797130000")},
        {"skipped with no release ever: no release figures", skipped, std::nullopt,
         runHead("1797138000", "{result=\"skipped\",reason=\"below-threshold\"}") + kTotal
             + figures(before, "zelnor_memory_usage_ratio{when=\"before\"} 0.04\n")},
        {"refused: no figures at all", refused, std::nullopt,
         runHead("1797138000", "{result=\"refused\",reason=\"already-running\"}")},
        {"without a threshold: none written", noThreshold, std::nullopt,
         runHead("1797138000", "{result=\"refused\",reason=\"already-running\"}", "")},
        {"completed, its figures after unread: before only", afterUnread, std::nullopt,
         runHead("1797138000", "{result=\"completed\",reason=\"\"}") + kTotal
             + figures(before, "zelnor_memory_usage_ratio{when=\"before\"} 0.83\n")
             + releaseTail("12637437952", "3.5", "1797138000")},
        {"all of memory in use", usageOfAll, std::nullopt,
         runHead("1797138000", "{result=\"completed\",reason=\"\"}") + kTotal
             + figures(before + after,
                       "zelnor_memory_usage_ratio{when=\"before\"} 0.83\n"
                       "zelnor_memory_usage_ratio{when=\"after\"} 1.00\n")
             + releaseTail("12637437952", "3.5", "1797138000")},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        CHECK(MetricsText(row.run, row.previous) == row.text);
    }
}

TEST_CASE("the last completed release is read back from the file written before, or not at all")
{
    // The writer's own output goes into the reader, so the two must agree on the names of the
    // families. The values come back as text, exactly as they were written.
    const auto kept = ReleaseMetricsIn(MetricsText(measuredRun(), std::nullopt));
    REQUIRE(kept);
    CHECK(kept->ended == "1797138000");
    CHECK(kept->claimedBytes == "12637437952");
    CHECK(kept->seconds == "3.5");
    CHECK(kept->availableGainBytes.empty()); // not measured: left out, not 0

    // A release's measured effect is written, and carried over a skip after it.
    RunOutcome measured = measuredRun();
    // Here the gain is written in exact bytes with its sign: -103 MB is -108003328. The record
    // line would give whole MB for the same figure.
    measured.effect = {-(int64_t{103} << 20), int64_t{6585} << 20, 0};
    const std::string text = MetricsText(measured, std::nullopt);
    // The line break before the name ties the search to a sample line, since HELP and TYPE lines
    // have the name further in. The one after it makes sure the number ends there.
    CHECK(text.find("\nzelnor_release_available_gain_bytes -108003328\n") != std::string::npos);
    CHECK(text.find("\nzelnor_release_cache_dropped_bytes 6904872960\n") != std::string::npos);
    CHECK(text.find("\nzelnor_release_swapped_bytes 0\n") != std::string::npos);
    RunOutcome skip = measuredRun();
    skip.result = RunOutcome::Result::Skipped;
    skip.reason = RunReason::BelowThreshold;
    skip.after.reset();
    // The path of a real second run: read the release out of the old text and write it into the
    // new one. The swapped 0 has to survive as 0, which shows that empty means not measured and 0
    // is a value.
    const std::string carried = MetricsText(skip, ReleaseMetricsIn(text));
    CHECK(carried.find("\nzelnor_release_available_gain_bytes -108003328\n") != std::string::npos);
    CHECK(carried.find("\nzelnor_release_swapped_bytes 0\n") != std::string::npos);

    // Claim, duration and end time are needed together; one missing or malformed makes the whole
    // release unusable, so a half-read one is not carried on. A label or a second number after the
    // value also rules a line out. The last literal is split after \x7f because the E that follows
    // is a hexadecimal digit and would be taken into the escape.
    const char* const unusable[] = {
        "", // nothing yet
        "zelnor_release_claimed_bytes 1\nzelnor_release_duration_seconds 2.0\n", // one missing
        "zelnor_release_claimed_bytes 1\nzelnor_release_duration_seconds x\nzelnor_last_release_timestamp_seconds 3\n",
        "zelnor_release_claimed_bytes 1 2\nzelnor_release_duration_seconds 2\nzelnor_last_release_timestamp_seconds 3\n",
        "zelnor_release_claimed_bytes{a=\"b\"} 1\nzelnor_release_duration_seconds 2\n"
        "zelnor_last_release_timestamp_seconds 3\n", // not our sample
        "\x7f"
        "ELF\x02\x01\x01", // not a text file at all
    };
    for (const char* text : unusable) {
        INFO(std::string(text));
        CHECK_FALSE(ReleaseMetricsIn(text));
    }
}

// PublishMetrics puts the pieces together: it reads the old file in the folder, takes the release
// out of it and writes the new text. It returns an empty string on success and otherwise a
// sentence for the user.
TEST_CASE("publishing writes the file whole into the folder, keeping the last release across a skip")
{
    FakePlatform fake;
    const std::u16string folder = u"/var/lib/node-exporter";
    const std::u16string file = folder + u"/zelnor.prom";
    CHECK(PublishMetrics(measuredRun(), folder).empty());
    // Stops the test if there is no such file; indexing the map would otherwise add an empty one
    // and hide that the name or folder was wrong.
    REQUIRE(fake.sharedFiles.count(file) == 1);
    CHECK(fake.sharedFiles[file] == MetricsText(measuredRun(), std::nullopt));

    RunOutcome skipped = measuredRun();
    // An hour later, so the two times can be told apart: the run's must move on to 1797141600
    // while the release's stays at 1797138000.
    skipped.time = kNoon + 3600;
    skipped.result = RunOutcome::Result::Skipped;
    skipped.reason = RunReason::BelowThreshold;
    CHECK(PublishMetrics(skipped, folder).empty());
    const std::string& text = fake.sharedFiles[file];
    CHECK(text.find("zelnor_last_run_timestamp_seconds 1797141600\n") != std::string::npos);
    CHECK(text.find("zelnor_last_release_timestamp_seconds 1797138000\n") != std::string::npos);
    CHECK(text.find("zelnor_release_claimed_bytes 12637437952\n") != std::string::npos);

    // A folder that cannot be written: the reason, with the file's path, in one sentence.
    fake.sharedWriteFailure = u"/var/lib/node-exporter を開けません（No such file or directory）";
    CHECK(PublishMetrics(skipped, folder)
          == u"メトリクスのファイルを書けませんでした: /var/lib/node-exporter を開けません（No such file or "
             u"directory）。");
    // No folder given at all ("--textfile-dir=").
    CHECK(PublishMetrics(skipped, u"") == u"--textfile-dir にフォルダーが指定されていません。");
}

// One outcome, told in the notification (and the tooltip) as in the record.
TEST_CASE("the notification tells the outcome, and an unread figure as unread")
{
    // Only usage and free memory are set and no effect, so the text is the plain sentence with
    // free memory before and after in MB, without a line about the gain.
    RunOutcome completed;
    completed.before = figuresOf(75, 4096 * 1024);
    completed.after = figuresOf(40, 12288 * 1024);
    RunOutcome threshold = completed;
    threshold.threshold = 80;
    RunOutcome afterUnread = completed;
    afterUnread.after.reset();
    RunOutcome stopped = completed;
    stopped.result = RunOutcome::Result::Stopped;
    // The reason is the word for the record, while the message is made from the release's own stop
    // and failure, so the two have to be set to match.
    stopped.reason = RunReason::ClaimStalled;
    stopped.release.stop = ReleaseStop::Failed;
    stopped.release.failure = ReleaseFailure::Stalled;
    RunOutcome skipped = completed;
    skipped.result = RunOutcome::Result::Skipped;
    skipped.reason = RunReason::NoGainRecently;
    skipped.threshold = 80;
    skipped.last = LastRelease{kNoon, 85, 80};
    const RunOutcome unreadable = UnmeasuredRun(RunOutcome::Result::Stopped, RunReason::FiguresUnreadable);
    RunOutcome another = completed;
    another.after.reset();
    ReleaseResult busy;
    busy.stop = ReleaseStop::Failed;
    busy.failure = ReleaseFailure::AnotherRelease;
    // RecordRelease turns this failure into a skip with the reason another-release, as the other
    // copy is doing the work already. It replaces the completed result copied in above.
    RecordRelease(another, busy, 0);
    struct Row {
        const char* name;
        const RunOutcome& outcome;
        std::u16string text;
        bool stop;
    };
    // The last field is not the same as a Stopped result: the run that met another copy's release
    // is recorded as skipped, yet its notice is marked as a stop. A skip by the back-off is not
    // marked.
    const Row rows[] = {
        {"completed", completed, u"メモリを開放しました：空き 4096 MB → 12288 MB", false},
        {"completed by the threshold", threshold,
         u"メモリ使用量が /ABOVE=80 以上のまま 30 秒続きました。\nメモリを開放しました：空き 4096 MB → 12288 MB",
         false},
        {"the figures after unread: said so, not 0 MB", afterUnread,
         u"メモリを開放しました（開放後のメモリ情報を取得できませんでした）", false},
        {"stopped: the stop's own message", stopped, StopMessage(stopped.release), true},
        {"skipped by the back-off", skipped, NoGainLine(*skipped.last), false},
        {"figures unreadable before: nothing claimed", unreadable, FiguresUnreadableText(), true},
        {"another copy's release under way", another,
         u"メモリ開放を中止しました。\n\nほかのメモリ開放が\n進行中です。\n\nメモリは何も確保していません。", true},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        const TrayNotice notice = OutcomeNotice(row.outcome);
        CHECK(notice.title == u"Zelnor"s);
        CHECK(notice.text == row.text);
        CHECK(notice.stop == row.stop);
    }
    // Another copy's release is a skip, recorded without figures after or a claim.
    CHECK(another.result == RunOutcome::Result::Skipped);
    // The figures before were really read and stay in the line. The claim and the duration are
    // empty although a release was tried, because this run claimed nothing.
    CHECK(RecordLine(another).find(" result=skipped reason=another-release usage_before=75 usage_after= ")
          != std::string::npos);
    CHECK(RecordLine(another).find(" claimed_mb= seconds= ") != std::string::npos);
    // Declared after the loop because the texts in the rows are Japanese and this holds until the
    // end of the test.
    InLanguage english(UiLanguage::English);
    CHECK(OutcomeNotice(afterUnread).text == u"Memory released (the memory figures after it could not be read)"s);
}

// What a release changed, from the system's accounting before and after: the
// gain may fall below zero; cache and swap never count below zero; swap from
// the pages written out where the system counts them, else from free swap; a
// figure the system did not give stays empty.
TEST_CASE("a release's effect, from the accounting before and after")
{
    constexpr int64_t MB = int64_t{1} << 20;
    using A = os::MemoryAccounting;
    struct Row {
        const char* name;
        A before;
        A after;
        ReleaseEffect effect;
    };
    // The snapshot's fields are available memory, cache, free swap and the amount swapped out so
    // far. In the swap case the count rises from 100 to 2090 MB, which gives 1990. Where the cache
    // grew from 100 to 300 MB, the amount given up is 0 and not -200. A figure present before but
    // missing after gives nothing, as no difference can be taken.
    const Row rows[] = {
        {"the cache in the way: given up, no gain",
         {20000 * MB, 16000 * MB, 0, 0},
         {20003 * MB, 9415 * MB, 0, 0},
         {3 * MB, 6585 * MB, 0}},
        {"programs' memory to swap",
         {2000 * MB, 500 * MB, 8000 * MB, 100 * MB},
         {4048 * MB, 400 * MB, 6010 * MB, 2090 * MB},
         {2048 * MB, 100 * MB, 1990 * MB}},
        {"available fell, the cache grew",
         {9000 * MB, 100 * MB, {}, {}},
         {8897 * MB, 300 * MB, {}, {}},
         {-103 * MB, 0, std::nullopt}},
        {"swap from free swap where no count is kept",
         {1000 * MB, {}, 4000 * MB, {}},
         {2000 * MB, {}, 3000 * MB, {}},
         {1000 * MB, std::nullopt, 1000 * MB}},
        {"nothing told", {}, {}, {}},
        {"told before only", {1000 * MB, 5 * MB, 1 * MB, 0}, {}, {}},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        CHECK(EffectOf(row.before, row.after) == row.effect);
    }
}

// The gain comes first and in words: what available memory gained and at whose
// cost, or that it did not grow and why; in both languages.
TEST_CASE("the gain said in words, first in the notification")
{
    constexpr int64_t MB = int64_t{1} << 20;
    struct Row {
        const char* name;
        ReleaseEffect effect;
        std::u16string japanese;
        std::u16string english;
    };
    const Row rows[] = {
        {"gained, cache and swap",
         {2048 * MB, 6585 * MB, 1990 * MB},
         u"使用可能 +2048 MB（キャッシュ 6585 MB を手放し、1990 MB をスワップへ）",
         u"Available +2048 MB (gave up 6585 MB of cache, moved 1990 MB to swap)"},
        {"gained, swap only",
         {1024 * MB, 0, 1000 * MB},
         u"使用可能 +1024 MB（1000 MB をスワップへ）",
         u"Available +1024 MB (moved 1000 MB to swap)"},
        {"gained, nothing told of the cost",
         {512 * MB, std::nullopt, std::nullopt},
         u"使用可能 +512 MB",
         u"Available +512 MB"},
        {"the cache was already available",
         {3 * MB / 4, 6585 * MB, 0},
         u"使用可能メモリは増えませんでした（0 MB）。手放したキャッシュ 6585 MB は、もともと使用可能に数えられていました。",
         u"Available memory did not grow (0 MB). The 6585 MB of cache given up was already counted as available."},
        {"fell",
         {-103 * MB, 0, 0},
         u"使用可能メモリは増えませんでした（-103 MB）。",
         u"Available memory did not grow (-103 MB). "},
        {"not known", {}, u"", u""},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        CHECK(toUtf8(GainLine(row.effect)) == toUtf8(row.japanese));
        InLanguage english(UiLanguage::English);
        CHECK(toUtf8(GainLine(row.effect)) == toUtf8(row.english));
    }
    RunOutcome completed;
    completed.before = figuresOf(75, 4096 * 1024);
    completed.after = figuresOf(40, 12288 * 1024);
    completed.effect = rows[0].effect;
    CHECK(OutcomeNotice(completed).text == rows[0].japanese + u"\nメモリを開放しました：空き 4096 MB → 12288 MB");
}

// Each kind of end has its own status: a safe stop (3) or an end asked from
// outside (5) is no fault (1), so a service manager can count them as success.
namespace {
struct StatusKind {
    ExitStatus status;
    std::vector<std::string> reasons;
};
const StatusKind kStatusKinds[] = {
    {kExitDone, {"", "below-threshold", "no-gain-recently", "released-recently", "nothing-to-gain", "another-release"}},
    {kExitFailed,
     {"figures-unreadable", "total-unknown", "claim-refused", "reserve-refused", "ended-by-system", "claim-stalled",
      "unexpected", "lock-unavailable"}},
    {kExitUsage, {"bad-threshold"}},
    {kExitNoRoom,
     {"no-room-memory", "no-room-cgroup", "no-room-commit", "room-ran-out-memory", "room-ran-out-cgroup",
      "room-ran-out-commit"}},
    {kExitAnotherCopy, {"already-running"}},
    {kExitEnded, {"terminated", "window-closed", "display-lost"}},
};
} // namespace

TEST_CASE("every reason ends with the status of its kind")
{
    std::map<std::string, ExitStatus> expected;
    for (const StatusKind& kind : kStatusKinds) {
        for (const std::string& word : kind.reasons) {
            CHECK(expected.emplace(word, kind.status).second);
        }
    }
    CHECK(expected.size() == kRunReasons); // every reason is in one kind
    for (size_t i = 0; i < kRunReasons; ++i) {
        const auto reason = static_cast<RunReason>(i);
        const std::string word(RunReasonWord(reason));
        CAPTURE(word);
        REQUIRE(expected.count(word) == 1);
        CHECK(ExitStatusFor(reason) == expected[word]);
    }
}

#ifndef _WIN32
namespace {
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// The last run's record, kept by every record written and printed back by
// zelnor-headless --last; anything else in its place is told, not printed.
TEST_CASE("the last run's record is kept and printed back")
{
    FakePlatform fake;
    fake.hostName = u"pc1";
    RunOutcome skipped = UnmeasuredRun(RunOutcome::Result::Refused, RunReason::AlreadyRunning, 80);
    std::string printed;
    {
        // The capture gets a block of its own so that it is over before the loop below starts
        // another.
        CapturedOutput output;
        PrintRecord(skipped, std::nullopt, kNoon);
        printed = output.out();
    }
    REQUIRE(fake.stateFiles.count(u"last-run") == 1);
    // The stored text equals the printed one to the byte, line end included, so that printing it
    // back gives the same output as the run itself did.
    CHECK(fake.stateFiles[u"last-run"] == printed);
    struct Row {
        const char* name;
        std::optional<std::string> text; // nullopt: no file
        std::u16string problem;
        int status;
        std::string out;
        std::string err;
    };
    // The record goes to standard output with status 0; each problem goes to standard error with
    // status 1 and leaves the output empty, so a script does not take a message for a record. In
    // the unreadable row there is a file as well, and the read problem must win. The last row
    // begins like a record, so checking the first key alone would not be enough: the control
    // characters have to be found too.
    const Row rows[] = {
        {"kept", printed, u"", 0, printed, ""},
        {"none yet", std::nullopt, u"", 1, "",
         "Zelnor: まだ実行の記録がありません（/state/zelnor/last-run がありません）。\n"},
        {"unreadable", printed, u"/state/zelnor/last-run を読めません", 1, "",
         "Zelnor: 最後の実行の記録を読めませんでした: /state/zelnor/last-run を読めません。\n"},
        {"not a record", std::string("\x1b[2Jrm -rf /\n"), u"", 1, "",
         "Zelnor: /state/zelnor/last-run の内容が正しくありません。\n"},
        {"two lines", printed + printed, u"", 1, "", "Zelnor: /state/zelnor/last-run の内容が正しくありません。\n"},
        {"a record with a terminal's escape", std::string("time=1 host=\x1b]0;x\x07\n"), u"", 1, "",
         "Zelnor: /state/zelnor/last-run の内容が正しくありません。\n"},
    };
    for (const Row& row : rows) {
        INFO(std::string(row.name));
        // The fake is shared by the rows, so the file of the row before is removed first;
        // otherwise the row without a file would find one. The read problem below is set for each
        // row, and an empty one clears it.
        fake.stateFiles.erase(u"last-run");
        if (row.text) {
            fake.stateFiles[u"last-run"] = *row.text;
        }
        fake.stateReadProblem = row.problem;
        CapturedOutput output;
        CHECK(PrintLastRun() == row.status);
        CHECK(output.out() == row.out);
        CHECK(output.err() == row.err);
    }
}

// Each reason is one word from one table; both manual pages list every one.
TEST_CASE("every reason has its own word, and the manual pages name them all")
{
    std::set<std::string> words;
    for (size_t i = 1; i < kRunReasons; ++i) {
        const std::string word(RunReasonWord(static_cast<RunReason>(i)));
        CAPTURE(word);
        CHECK(!word.empty());
        CHECK(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos);
        CHECK(words.insert(word).second);
    }
    CHECK(RunReasonWord(RunReason::None).empty());
    for (const char* page : {"/resources/man/zelnor.1.in", "/resources/man/ja/zelnor.1.in"}) {
        CAPTURE(page);
        const std::string text = fileText(std::string(ZELNOR_SOURCE_DIR) + page);
        REQUIRE(!text.empty());
        for (const std::string& word : words) {
            CAPTURE(word);
            std::string roff; // "-" is "\-" in the page
            for (const char c : word) {
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            CHECK(text.find(roff) != std::string::npos);
        }
    }
}

// The manual pages' table of statuses names each reason under its status, and
// the alert rule for failed runs pages for exactly the reasons of status 1.
TEST_CASE("the manual pages and the alert rule tell each status as the program ends")
{
    const auto roff = [](const std::string& word) {
        std::string out; // "-" is "\\-" in a page
        for (const char c : word) {
            out += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        return out;
    };
    for (const auto& [page, heading] : {std::pair{"/resources/man/zelnor.1.in", ".SH EXIT STATUS\n"},
                                        std::pair{"/resources/man/ja/zelnor.1.in", ".SH 終了ステータス\n"}}) {
        CAPTURE(page);
        const std::string text = fileText(std::string(ZELNOR_SOURCE_DIR) + page);
        const size_t begin = text.find(heading);
        REQUIRE(begin != std::string::npos);
        const std::string section = text.substr(begin, text.find("\n.SH ", begin + 1) - begin);
        for (const StatusKind& kind : kStatusKinds) {
            CAPTURE(kind.status);
            const std::string item = ".TP\n.B " + std::to_string(kind.status) + "\n";
            const size_t at = section.find(item);
            REQUIRE(at != std::string::npos);
            const std::string entry = section.substr(at, section.find("\n.TP\n", at + 1) - at);
            for (const std::string& word : kind.reasons) {
                CAPTURE(word);
                if (!word.empty()) {
                    CHECK(entry.find(roff(word)) != std::string::npos);
                }
            }
        }
    }
    const std::string rules = fileText(std::string(ZELNOR_SOURCE_DIR) + "/resources/prometheus/zelnor.rules.yml");
    const size_t alert = rules.find("alert: ZelnorReleaseFailed");
    REQUIRE(alert != std::string::npos);
    const size_t from = rules.find("reason=~\"", alert);
    REQUIRE(from != std::string::npos);
    const size_t to = rules.find('"', from + 9);
    std::set<std::string> paged;
    for (size_t at = from + 9; at < to;) {
        const size_t bar = std::min(rules.find('|', at), to);
        paged.insert(rules.substr(at, bar - at));
        at = bar + 1;
    }
    const std::vector<std::string>& failures = kStatusKinds[1].reasons;
    CHECK(paged == std::set<std::string>(failures.begin(), failures.end()));
}
#endif
