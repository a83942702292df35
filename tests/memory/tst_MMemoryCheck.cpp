#include "FakePlatform.h"
#include "memory/AZelnor.h"
#include "memory/MMemoryCheck.h"

#include "platform/linux/LinuxPlatform.h"

#include <QTest>
#include <QThread>

#include <fstream>
#include <map>
#include <unistd.h>

namespace {
constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 MiB = qint64(1) << 20;
} // namespace

class tst_MMemoryCheck : public QObject {
    Q_OBJECT
private slots:
    void init() { lngTotalPhys = 0; }

    void readStatusFigures()
    {
        FakePlatform fake;
        fake.memory = MEMORYSTATUS{130132 * 1024, 32768 * 1024, 0, 0};
        int64_t total = -1, free = -1, usage = -1;
        QVERIFY(ReadMemoryStatus(total, free, usage));
        QCOMPARE(total, int64_t{130132});
        QCOMPARE(free, int64_t{32768});
        QCOMPARE(usage, int64_t{75});
        QCOMPARE(lngTotalPhys, int64_t{130132} * 1024);
    }

    void failedStatusKeepsOrderOfWrites()
    {
        FakePlatform fake;
        fake.memory = MEMORYSTATUS{1000, 500, 0, 0};
        int64_t total = -1, free = -1, usage = -1;
        QVERIFY(!ReadMemoryStatus(total, free, usage));
        QCOMPARE(total, int64_t{0}); // written before the division failed
        QCOMPARE(free, int64_t{0});
        QCOMPARE(usage, int64_t{-1}); // never reached
        QCOMPARE(lngTotalPhys, int64_t{1000}); // the total is stored even then
    }

    void unreadableStatusChangesNothing()
    {
        FakePlatform fake;
        lngTotalPhys = 77;
        int64_t total = -1, free = -1, usage = -1;
        QVERIFY(!ReadMemoryStatus(total, free, usage));
        QCOMPARE(total, int64_t{-1});
        QCOMPARE(lngTotalPhys, int64_t{77});
    }

    void usageComesFromFreeFigure()
    {
        FakePlatform fake;
        // More free than there is at all: the figures contradict each other and
        // count as unreadable, rather than a usage of "-100 %".
        fake.memory = MEMORYSTATUS{1000 * 1024, 2000 * 1024, 0, 0};
        int64_t total = 0, free = 0, usage = 0;
        QVERIFY(!ReadMemoryStatus(total, free, usage));
        fake.memory = MEMORYSTATUS{1000 * 1024, -1024, 0, 0};
        QVERIFY(!ReadMemoryStatus(total, free, usage));
        fake.memory = MEMORYSTATUS{1000 * 1024, 1000 * 1024, 0, 0}; // all free is fine
        QVERIFY(ReadMemoryStatus(total, free, usage));
        QCOMPARE(usage, int64_t{0});
        // The largest figures a 64-bit byte count can hold still compute.
        fake.memory = MEMORYSTATUS{INT64_MAX, INT64_MAX / 2, 0, 0};
        QVERIFY(ReadMemoryStatus(total, free, usage));
        QCOMPARE(usage, int64_t{51});
    }

    void planSizes_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("half");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<qint64>("blockBytes");
        QTest::newRow("127 MB machine") << qint64(133255168) << qint64(66627584) << qint64(416422) << qint64(6662768);
        QTest::newRow("5 bytes: 2.5 rounds to 2") << qint64(5) << qint64(2) << qint64(0) << qint64(16);
        QTest::newRow("7 bytes: 3.5 rounds to 4") << qint64(7) << qint64(4) << qint64(0) << qint64(16);
        QTest::newRow("largest 32-bit total")
            << qint64(2147483647) << qint64(1073741824) << qint64(6710886) << qint64(107374192);
        QTest::newRow("24 GB machine is not capped")
            << qint64(25324892160) << qint64(12662446080) << qint64(79140288) << qint64(1266244624);
        QTest::newRow("zero") << qint64(0) << qint64(0) << qint64(0) << qint64(16);
    }
    void planSizes()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, half);
        QFETCH(qint64, n);
        QFETCH(qint64, blockBytes);
        const auto plan = PlanRelease(total);
        QVERIFY(plan);
        QCOMPARE(plan->half, half);
        QCOMPARE(plan->n, n);
        QCOMPARE(qint64(plan->blockBytes), blockBytes);
    }

    void releaseClaimsTenBlocksWithTenSteps_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("blockBytes");
        QTest::newRow("127 MB machine") << qint64(133255168) << qint64(6662768);
        QTest::newRow("tiny total") << qint64(5) << qint64(16);
        QTest::newRow("24 GB machine, blocks over the step size") << qint64(25324892160) << qint64(1266244624);
    }
    void releaseClaimsTenBlocksWithTenSteps()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, blockBytes);
        FakePlatform fake;
        fake.setRoomy(total, total);
        fake.headroom->memTotal = 64 * GiB;
        fake.headroom->memAvailable = 64 * GiB;
        lngTotalPhys = total;
        std::vector<int> steps;
        std::vector<uint64_t> populatedAtStep;
        const ReleaseResult r = ReleaseMemory([&](int16_t p) {
            steps.push_back(p);
            uint64_t sum = 0;
            for (const auto& [off, bytes] : fake.populates) {
                sum += bytes;
            }
            populatedAtStep.push_back(sum);
            QCOMPARE(fake.liveRegions, 10); // nothing freed before the last step
        });
        QVERIFY(r.completed);
        QCOMPARE(r.stop, ReleaseStop::None);
        QCOMPARE(r.claimedBytes, blockBytes * 10);
        QCOMPARE(steps, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        QCOMPARE(fake.reserved, std::vector<uint64_t>(10, uint64_t(blockBytes)));
        for (size_t k = 0; k < 10; ++k) {
            // every byte of block k is resident when its step is drawn
            QCOMPARE(populatedAtStep[k], uint64_t(blockBytes) * (k + 1));
        }
        for (const auto& [off, bytes] : fake.populates) {
            QVERIFY(bytes <= kClaimStep);
        }
        QCOMPARE(fake.liveRegions, 0); // all freed on return
        QVERIFY(fake.oomRaisedEver);
        QCOMPARE(fake.oomRaisedWithRegions, 0); // raised before the first block
        QVERIFY(!fake.oomPreferred); // and put back once they are freed
    }

    void releaseQueriesTotalWhenUnknown()
    {
        FakePlatform fake;
        fake.setRoomy(133255168, 133255168);
        QCOMPARE(lngTotalPhys, int64_t{0});
        int calls = 0;
        QVERIFY(ReleaseMemory([&](int16_t) { ++calls; }).completed);
        QCOMPARE(lngTotalPhys, int64_t{133255168});
        QCOMPARE(fake.reserved.front(), uint64_t{6662768});
        QCOMPARE(calls, 10);
    }

    void headroomRule_data()
    {
        QTest::addColumn<qint64>("avail");
        QTest::addColumn<qint64>("swapFree");
        QTest::addColumn<qint64>("cgLimit"); // 0: no cgroup limit
        QTest::addColumn<qint64>("cgUsage");
        QTest::addColumn<int>("overcommit");
        QTest::addColumn<qint64>("commitFree");
        QTest::addColumn<qint64>("resident");
        QTest::addColumn<int>("expected");
        // 16 GiB machine: the reserve is 1.6 GiB.
        QTest::newRow("plenty") << 12 * GiB << qint64(0) << qint64(0) << qint64(0) << 0 << qint64(0) << 8 * GiB
                                << int(HeadroomLimit::None);
        QTest::newRow("available memory runs short") << 9 * GiB << qint64(0) << qint64(0) << qint64(0) << 0 << qint64(0)
                                                     << 8 * GiB << int(HeadroomLimit::Memory);
        QTest::newRow("free swap counts as room")
            << 9 * GiB << 2 * GiB << qint64(0) << qint64(0) << 0 << qint64(0) << 8 * GiB << int(HeadroomLimit::None);
        QTest::newRow("cgroup limit stops it") << 12 * GiB << qint64(0) << 1 * GiB << 100 * MiB << 0 << qint64(0)
                                               << 900 * MiB << int(HeadroomLimit::Cgroup);
        QTest::newRow("cgroup with room")
            << 12 * GiB << qint64(0) << 4 * GiB << 100 * MiB << 0 << qint64(0) << 256 * MiB << int(HeadroomLimit::None);
        QTest::newRow("strict overcommit stops it")
            << 12 * GiB << qint64(0) << qint64(0) << qint64(0) << 2 << 9 * GiB << 8 * GiB << int(HeadroomLimit::Commit);
        QTest::newRow("commit ignored when not strict")
            << 12 * GiB << qint64(0) << qint64(0) << qint64(0) << 0 << qint64(0) << 8 * GiB << int(HeadroomLimit::None);
        QTest::newRow("reserve boundary exactly kept") << 8 * GiB + 16 * GiB / 10 << qint64(0) << qint64(0) << qint64(0)
                                                       << 0 << qint64(0) << 8 * GiB << int(HeadroomLimit::None);
        QTest::newRow("one byte into the reserve") << 8 * GiB + 16 * GiB / 10 - 1 << qint64(0) << qint64(0) << qint64(0)
                                                   << 0 << qint64(0) << 8 * GiB << int(HeadroomLimit::Memory);
        // Figures from a broken source: sums saturate, negatives count as nothing.
        QTest::newRow("largest figures saturate instead of wrapping")
            << qint64(INT64_MAX) << qint64(INT64_MAX) << qint64(INT64_MAX) << qint64(0) << 2 << qint64(INT64_MAX)
            << 8 * GiB << int(HeadroomLimit::None);
        QTest::newRow("negative available memory counts as none")
            << qint64(-5) << qint64(0) << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(1)
            << int(HeadroomLimit::Memory);
        QTest::newRow("negative swap does not eat the available memory")
            << 12 * GiB << qint64(INT64_MIN) << qint64(0) << qint64(0) << 0 << qint64(0) << 8 * GiB
            << int(HeadroomLimit::None);
        QTest::newRow("cgroup usage above its limit") << 12 * GiB << qint64(0) << 1 * GiB << qint64(INT64_MAX) << 0
                                                      << qint64(0) << qint64(1) << int(HeadroomLimit::Cgroup);
        QTest::newRow("a negative claim claims nothing")
            << qint64(0) << qint64(0) << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(INT64_MIN)
            << int(HeadroomLimit::Memory);
    }
    void headroomRule()
    {
        QFETCH(qint64, avail);
        QFETCH(qint64, swapFree);
        QFETCH(qint64, cgLimit);
        QFETCH(qint64, cgUsage);
        QFETCH(int, overcommit);
        QFETCH(qint64, commitFree);
        QFETCH(qint64, resident);
        QFETCH(int, expected);
        MemoryHeadroom h;
        h.memTotal = 16 * GiB;
        h.memAvailable = avail;
        h.swapFree = swapFree;
        if (cgLimit != 0) {
            h.cgroupLimit = cgLimit;
            h.cgroupUsage = cgUsage;
        }
        h.overcommitMode = overcommit;
        h.commitLimit = 20 * GiB;
        h.committedAs = 20 * GiB - commitFree;
        QCOMPARE(int(CheckHeadroom(h, resident, resident).limit), expected);
    }

    // Each source of headroom can stop a release part-way; everything is freed
    // at once and no further step is drawn. The first two readings find plenty
    // (a 256 MiB step each), the third finds the room gone.
    void releaseStopsMidway_data()
    {
        QTest::addColumn<int>("memAvailable"); // GiB from the third reading on
        QTest::addColumn<int>("cgroupUsage"); // GiB of a 20 GiB cgroup from the third reading on; -1: no cgroup
        QTest::addColumn<int>("populateFailsAt");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("limit");
        QTest::newRow("available memory") << 1 << -1 << -1 << int(ReleaseStop::Stopped) << int(HeadroomLimit::Memory);
        QTest::newRow("cgroup") << 16 << 18 << -1 << int(ReleaseStop::Stopped) << int(HeadroomLimit::Cgroup);
        QTest::newRow("populate refused") << 16 << -1 << 2 << int(ReleaseStop::Failed) << int(HeadroomLimit::None);
    }
    void releaseStopsMidway()
    {
        QFETCH(int, memAvailable);
        QFETCH(int, cgroupUsage);
        QFETCH(int, populateFailsAt);
        QFETCH(int, stop);
        QFETCH(int, limit);
        FakePlatform fake;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        lngTotalPhys = total;
        fake.populateFailsAt = populateFailsAt;
        fake.headroomHook = [&](MemoryHeadroom& h, int reading) {
            if (cgroupUsage >= 0) {
                h.cgroupLimit = 20 * GiB;
                h.cgroupUsage = reading >= 3 ? cgroupUsage * GiB : 0;
            }
            if (reading >= 3) {
                h.memAvailable = memAvailable * GiB;
            }
        };
        std::vector<int> steps;
        const ReleaseResult r = ReleaseMemory([&](int16_t p) { steps.push_back(p); });
        QVERIFY(!r.completed);
        QCOMPARE(int(r.stop), stop);
        QCOMPARE(int(r.limit), limit);
        QCOMPARE(r.claimedBytes, 512 * MiB); // two steps of 256 MiB
        QCOMPARE(r.neededBytes, int64_t{858993472} * 10);
        QVERIFY(steps.empty()); // the first block (819 MiB) was never finished
        QCOMPARE(fake.liveRegions, 0);
        QVERIFY(!fake.oomPreferred);
        if (r.stop == ReleaseStop::Failed) {
            QCOMPARE(r.failure, ReleaseFailure::PopulateRefused);
        }
    }

    void claimStepFollowsRoom_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<qint64>("step");
        QTest::newRow("plenty of room: the largest step") << 20 * GiB << 256 * MiB;
        QTest::newRow("exactly four largest steps") << 1 * GiB << 256 * MiB;
        QTest::newRow("a quarter of what is left") << 400 * MiB << 100 * MiB;
        QTest::newRow("never under a few MiB") << 10 * MiB << 4 * MiB;
        QTest::newRow("no room at all") << qint64(0) << 4 * MiB;
        QTest::newRow("inside the reserve") << -1 * GiB << 4 * MiB;
    }
    void claimStepFollowsRoom()
    {
        QFETCH(qint64, room);
        QFETCH(qint64, step);
        QCOMPARE(qint64(ClaimStep(room)), step);
    }

    void stepFollowsPace_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<qint64>("step");
        QTest::newRow("fast memory: the largest step") << 256 * MiB << qint64(5000) << 256 * MiB;
        QTest::newRow("slow memory: what 10 ms bring") << 256 * MiB << qint64(1000000 - 1) << qint64(4 * MiB);
        QTest::newRow("very slow memory: the least step") << 4 * MiB << qint64(2000000) << 4 * MiB;
        QTest::newRow("no measurable time") << 256 * MiB << qint64(0) << 256 * MiB;
    }
    void stepFollowsPace()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, microseconds);
        QFETCH(qint64, step);
        QCOMPARE(qint64(StepForPace(uint64_t(bytes), std::chrono::microseconds(microseconds))), step);
    }

    // Memory that comes in slowly is claimed in short steps: a limit lowered
    // meanwhile is seen within a moment, not after a quarter of a gigabyte.
    void slowMemoryIsClaimedInShortSteps()
    {
        FakePlatform fake;
        fake.setRoomy(2 * GiB, 2 * GiB);
        lngTotalPhys = 2 * GiB;
        // A slow machine: a millisecond a MiB.
        fake.populateHook = [](uint64_t bytes) { QThread::usleep(static_cast<unsigned long>(bytes >> 10)); };
        const ReleaseResult r = ReleaseMemory([](int16_t) {});
        QVERIFY(r.completed);
        QCOMPARE(fake.populates.front().second, uint64_t(107374192)); // the first block whole: nothing measured yet
        for (size_t i = 1; i < fake.populates.size(); ++i) {
            QVERIFY2(fake.populates[i].second <= 32 * MiB,
                     qPrintable(QStringLiteral("step %1: %2 bytes").arg(i).arg(fake.populates[i].second)));
        }
    }

    // A neighbour grows while the release claims: each step is at most a quarter
    // of the room left above the reserve at its reading (or the few MiB floor),
    // so the release stops close to the reserve and never steps over it.
    void stepsShrinkNearTheReserve()
    {
        FakePlatform fake;
        const int64_t total = 16 * GiB; // reserve 1.6 GiB
        fake.setRoomy(total, total);
        lngTotalPhys = total;
        fake.headroom->memAvailable = total / 10 + 8 * GiB + 64 * MiB; // just enough for the 8 GiB claim
        std::vector<int64_t> roomAtReading;
        fake.headroomHook = [&](MemoryHeadroom& h, int reading) {
            // Our own claim takes what it populated; the neighbour 300 MiB a reading.
            uint64_t ours = 0;
            for (const auto& [off, bytes] : fake.populates) {
                ours += bytes;
            }
            h.memAvailable = total / 10 + 8 * GiB + 64 * MiB - int64_t(ours) - reading * 300 * MiB;
            roomAtReading.push_back(h.memAvailable - total / 10);
        };
        const ReleaseResult r = ReleaseMemory([](int16_t) {});
        QCOMPARE(r.stop, ReleaseStop::Stopped);
        QCOMPARE(r.limit, HeadroomLimit::Memory);
        QVERIFY(fake.populates.size() >= 3);
        for (size_t i = 0; i < fake.populates.size(); ++i) {
            const int64_t room = roomAtReading[i + 1]; // reading 0 is the check before claiming
            const uint64_t bytes = fake.populates[i].second;
            QVERIFY2(
                bytes <= std::max<uint64_t>(kMinClaimStep, uint64_t(room) / 4),
                qPrintable(QStringLiteral("step %1 of %2 bytes with %3 bytes of room").arg(i).arg(bytes).arg(room)));
            QVERIFY(int64_t(bytes) <= room); // never into the reserve
        }
        QVERIFY(fake.populates.back().second < 256 * MiB); // the last steps were short ones
        QVERIFY(r.roomBytes < int64_t(kMinClaimStep)); // stopped within a few MiB of the reserve
        QCOMPARE(fake.liveRegions, 0);
    }

    void releaseRefusedBeforeClaiming_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("failure");
        QTest::addColumn<qint64>("room");
        QTest::newRow("too little available") << "memory" << int(ReleaseStop::Refused) << int(HeadroomLimit::Memory)
                                              << int(ReleaseFailure::None) << 9 * GiB - 16 * GiB / 10;
        QTest::newRow("inside a small cgroup") << "cgroup" << int(ReleaseStop::Refused) << int(HeadroomLimit::Cgroup)
                                               << int(ReleaseFailure::None) << 1 * GiB - 100 * MiB - GiB / 10;
        QTest::newRow("strict overcommit") << "commit" << int(ReleaseStop::Refused) << int(HeadroomLimit::Commit)
                                           << int(ReleaseFailure::None) << 9 * GiB - 16 * GiB / 10;
        QTest::newRow("headroom unreadable") << "unreadable" << int(ReleaseStop::Failed) << int(HeadroomLimit::None)
                                             << int(ReleaseFailure::HeadroomUnreadable) << qint64(0);
        QTest::newRow("address space refused") << "reserve" << int(ReleaseStop::Failed) << int(HeadroomLimit::None)
                                               << int(ReleaseFailure::ReserveRefused) << qint64(0);
        QTest::newRow("an error part-way through reserving")
            << "throws" << int(ReleaseStop::Failed) << int(HeadroomLimit::None) << int(ReleaseFailure::Unexpected)
            << qint64(0);
    }
    void releaseRefusedBeforeClaiming()
    {
        QFETCH(QString, source);
        QFETCH(int, stop);
        QFETCH(int, limit);
        QFETCH(int, failure);
        QFETCH(qint64, room);
        FakePlatform fake;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        lngTotalPhys = total;
        const std::map<QString, std::function<void()>> setup = {
            {"memory", [&] { fake.headroom->memAvailable = 9 * GiB; }},
            {"cgroup",
             [&] {
                 fake.headroom->cgroupLimit = 1 * GiB;
                 fake.headroom->cgroupUsage = 100 * MiB;
             }},
            {"commit",
             [&] {
                 fake.headroom->overcommitMode = 2;
                 fake.headroom->commitLimit = 10 * GiB;
                 fake.headroom->committedAs = 1 * GiB;
             }},
            {"unreadable", [&] { fake.headroom.reset(); }},
            {"throws", [&] { fake.reserveThrowsAt = 4; }},
            {"reserve", [&] { fake.reserveFails = true; }},
        };
        setup.at(source)();
        int steps = 0;
        const ReleaseResult r = ReleaseMemory([&](int16_t) { ++steps; });
        QVERIFY(!r.completed);
        QCOMPARE(int(r.stop), stop);
        QCOMPARE(int(r.limit), limit);
        QCOMPARE(int(r.failure), failure);
        QCOMPARE(r.roomBytes, room);
        QCOMPARE(r.claimedBytes, int64_t{0});
        QCOMPARE(steps, 0);
        QVERIFY(fake.populates.empty());
        QCOMPARE(fake.liveRegions, 0);
        QVERIFY(!fake.oomPreferred);
        // Refused on the figures alone: the preference was never raised at all.
        QCOMPARE(fake.oomRaisedEver, r.stop == ReleaseStop::Failed && source != QLatin1String("unreadable"));
        if (r.stop == ReleaseStop::Refused) {
            QCOMPARE(r.neededBytes, int64_t{858993472} * 10);
            QCOMPARE(r.reserveBytes, r.limit == HeadroomLimit::Cgroup ? GiB / 10 : 16 * GiB / 10);
        }
        if (r.failure == ReleaseFailure::Unexpected) {
            QVERIFY(!r.detail.isEmpty()); // the error's own words are kept for the message
        }
    }

    // The real claim path: by the last step the whole amount is resident, and
    // it is gone again after the return.
    void realReleaseIsResident()
    {
        auto resident = [] {
            std::ifstream statm("/proc/self/statm");
            int64_t size = 0, pages = 0;
            statm >> size >> pages;
            return pages * ::sysconf(_SC_PAGESIZE);
        };
        LinuxPlatform real({});
        setPlatform(&real);
        lngTotalPhys = 256 * MiB; // claims 128 MiB
        const int64_t before = resident();
        int64_t atLastStep = 0;
        const ReleaseResult r = ReleaseMemory([&](int16_t p) {
            if (p == 100) {
                atLastStep = resident();
            }
        });
        const int64_t after = resident();
        setPlatform(nullptr);
        if (!r.completed) {
            QSKIP(qPrintable(QStringLiteral("this machine has no room for 128 MiB: ") + StopLine(r)));
        }
        QVERIFY2(atLastStep - before >= 128 * MiB,
                 qPrintable(QStringLiteral("resident grew by %1 bytes only").arg(atLastStep - before)));
        QVERIFY(atLastStep - after >= 120 * MiB);
    }
};

QTEST_GUILESS_MAIN(tst_MMemoryCheck)
#include "tst_MMemoryCheck.moc"
