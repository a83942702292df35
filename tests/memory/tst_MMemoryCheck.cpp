#include "FakePlatform.h"
#include "memory/MMemoryCheck.h"

#include "platform/linux/LinuxPlatform.h"

#include <QTest>

#include <fstream>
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
        // More free than total (a platform that counts differently) gives a negative usage.
        fake.memory = MEMORYSTATUS{1000 * 1024, 2000 * 1024, 0, 0};
        int64_t total = 0, free = 0, usage = 0;
        QVERIFY(ReadMemoryStatus(total, free, usage));
        QCOMPARE(usage, int64_t{-100});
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
        QVERIFY(r.reason.isEmpty());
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
        QVERIFY(fake.oomPreferred);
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
        QCOMPARE(int(CheckHeadroom(h, resident, resident)), expected);
    }

    // Each source of headroom can stop a release part-way; everything is freed
    // at once and no further step is drawn.
    void releaseStopsMidway_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("available memory") << "memory";
        QTest::newRow("cgroup") << "cgroup";
        QTest::newRow("populate refused") << "populate";
    }
    void releaseStopsMidway()
    {
        QFETCH(QString, source);
        FakePlatform fake;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        lngTotalPhys = total;
        if (source == QLatin1String("memory")) {
            // Another program takes memory after the third reading.
            fake.headroomHook = [](MemoryHeadroom& h, int reading) {
                if (reading >= 3) {
                    h.memAvailable = 1 * GiB;
                }
            };
        } else if (source == QLatin1String("cgroup")) {
            fake.headroomHook = [](MemoryHeadroom& h, int reading) {
                h.cgroupLimit = 20 * GiB;
                h.cgroupUsage = reading >= 3 ? 18 * GiB : 0;
            };
        } else {
            fake.populateFailsAt = 2;
        }
        std::vector<int> steps;
        const ReleaseResult r = ReleaseMemory([&](int16_t p) { steps.push_back(p); });
        QVERIFY(!r.completed);
        QVERIFY(!r.reason.isEmpty());
        QCOMPARE(fake.liveRegions, 0);
        QVERIFY(steps.size() < 10);
        if (source == QLatin1String("cgroup")) {
            QVERIFY(r.reason.contains(QStringLiteral("cgroup")));
        }
    }

    void releaseRefusedBeforeClaiming_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("too little available") << "memory";
        QTest::newRow("strict overcommit") << "commit";
        QTest::newRow("headroom unreadable") << "unreadable";
        QTest::newRow("address space refused") << "reserve";
        QTest::newRow("an error part-way through reserving") << "throws";
    }
    void releaseRefusedBeforeClaiming()
    {
        QFETCH(QString, source);
        FakePlatform fake;
        const int64_t total = 16 * GiB;
        fake.setRoomy(total, total);
        lngTotalPhys = total;
        if (source == QLatin1String("memory")) {
            fake.headroom->memAvailable = 9 * GiB;
        } else if (source == QLatin1String("commit")) {
            fake.headroom->overcommitMode = 2;
            fake.headroom->commitLimit = 10 * GiB;
            fake.headroom->committedAs = 1 * GiB;
        } else if (source == QLatin1String("unreadable")) {
            fake.headroom.reset();
        } else if (source == QLatin1String("throws")) {
            fake.reserveThrowsAt = 4;
        } else {
            fake.reserveFails = true;
        }
        int steps = 0;
        const ReleaseResult r = ReleaseMemory([&](int16_t) { ++steps; });
        QVERIFY(!r.completed);
        QVERIFY(!r.reason.isEmpty());
        QCOMPARE(steps, 0);
        QVERIFY(fake.populates.empty());
        QCOMPARE(fake.liveRegions, 0);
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
            QSKIP(qPrintable(QStringLiteral("this machine has no room for 128 MiB: ") + r.reason));
        }
        QVERIFY2(atLastStep - before >= 128 * MiB,
                 qPrintable(QStringLiteral("resident grew by %1 bytes only").arg(atLastStep - before)));
        QVERIFY(atLastStep - after >= 120 * MiB);
    }
};

QTEST_GUILESS_MAIN(tst_MMemoryCheck)
#include "tst_MMemoryCheck.moc"
