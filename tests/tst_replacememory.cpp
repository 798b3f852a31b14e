#include "Progress.h"
#include "ReplacePlanning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Replace when memory runs short. Each case runs in a new process (this program, started with
// --plan-under-limit), which has no threads nor malloc arenas left by others, under a limit on its address
// space.
class TestReplaceMemory : public QObject {
    Q_OBJECT

private slots:
    void givesUpAtOnceWhenMemoryIsShort_data();
    void givesUpAtOnceWhenMemoryIsShort();
};

namespace {

qint64 addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// In a child: plans a Replace that changes every one of `lines` lines, on a thread of its own, with only
// `room` bytes of address space to spare; tells how it ended.
QByteArray planUnderLimit(int lines, qint64 room)
{
    QByteArray text;
    text.reserve(qsizetype(lines) * 48);
    for (int i = 0; i < lines; ++i)
        text += "Open Table \"/srv/gis/roads" + QByteArray::number(i) + ".tab\" Interactive\n";
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(addressSpace() + room);
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return "<cannot limit>";
    QByteArray outcome;
    std::thread work([&] {
        Progress progress;
        try {
            const ReplacePlan plan = planReplace(text, "roads", "highways", progress);
            outcome = "planned " + QByteArray::number(qulonglong(plan.changedLines)) + " lines";
        } catch (const std::bad_alloc&) {
            outcome = "out of memory after " + QByteArray::number(qulonglong(progress.done())) + " bytes";
        }
    });
    work.join();
    return outcome;
}

} // namespace

void TestReplaceMemory::givesUpAtOnceWhenMemoryIsShort_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QByteArray>("outcome");
    // Room for a thread's stack and the plan's text, not for a thread's own malloc arena (64 MiB).
    QTest::newRow("no room for the planning threads' arenas")
        << 60000 << (qint64(40) << 20) << QByteArray("out of memory after 0 bytes");
    QTest::newRow("room enough") << 60000 << (qint64(1) << 30) << QByteArray("planned 60000 lines");
}

void TestReplaceMemory::givesUpAtOnceWhenMemoryIsShort()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory does not fit under an address-space limit");
#endif
    QFETCH(int, lines);
    QFETCH(qint64, room);
    QFETCH(QByteArray, outcome);
    QElapsedTimer clock;
    clock.start();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {"--plan-under-limit", QString::number(lines), QString::number(room)});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray told = child.readAllStandardOutput().trimmed();
    qInfo("%s in %lld ms", told.constData(), clock.elapsed());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(told, outcome);
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--plan-under-limit") == 0) {
        const QByteArray told = planUnderLimit(std::atoi(argv[2]), std::atoll(argv[3]));
        std::printf("%s\n", told.constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestReplaceMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replacememory.moc"
