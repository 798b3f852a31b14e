#include "LargePages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

struct Run {
    QString output; // "<starts> <secure> <GLIBC_TUNABLES>", "endless", or what went wrong
    int starts = 0;
    bool secure = false;
    QString tunables;
};

// Runs the probe (or a copy of it) with the environment `environment`, as "nobody" when `asNobody`, and
// reads how often it started.
Run runProbe(const QString& probe, const QString& countFile, const QProcessEnvironment& environment,
    const QStringList& more = {}, bool asNobody = false)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (asNobody)
        process.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)
                _exit(4);
        });
    process.start(probe, QStringList{countFile} + more);
    Run run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        run.output = "<still running>";
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QStringList fields = run.output.split(' ');
    if (process.exitCode() == 0 && fields.size() == 3) {
        run.starts = fields[0].toInt();
        run.secure = fields[1] == "1";
        run.tunables = fields[2];
    } else {
        run.output += QStringLiteral(" (exit status %1)").arg(process.exitCode());
    }
    return run;
}

QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("GLIBC_TUNABLES");
    environment.remove(HugePagesRestartMarker);
    return environment;
}

// How often a program that may start again for huge pages starts on this machine: twice where the tunable
// gets them, else once.
int startsWhereTheTunableHelps()
{
    QFile setting(TransparentHugePagesSetting);
    const QByteArray mode = setting.open(QIODevice::ReadOnly) ? setting.readAll() : QByteArray();
    return tunableAsksForHugePages(mode.toStdString()) ? 2 : 1;
}

} // namespace

class TestLargePages : public QObject {
    Q_OBJECT

private slots:
    void startsAgainOnlyWhereTheTunableHelps_data();
    void startsAgainOnlyWhereTheTunableHelps();
    void startsAgainAtMostOnce_data();
    void startsAgainAtMostOnce();
    void theCommandStartsTheProgramProperOnce();
    void theCommandWithoutTheProgramProperSaysSo();
    void secureExecutionGoesOnWithout_data();
    void secureExecutionGoesOnWithout();
};

void TestLargePages::startsAgainOnlyWhereTheTunableHelps_data()
{
    QTest::addColumn<QString>("setting"); // the kernel's setting of transparent huge pages
    QTest::addColumn<bool>("startsAgain");
    QTest::newRow("madvise") << "always [madvise] never\n" << true;
    QTest::newRow("always") << "[always] madvise never\n" << false;
    QTest::newRow("never") << "always madvise [never]\n" << false;
    QTest::newRow("no setting (a kernel without them)") << "" << false;
}

// The C library's tunable asks for huge pages with madvise(): only the kernel's "madvise" mode needs it.
void TestLargePages::startsAgainOnlyWhereTheTunableHelps()
{
    QFETCH(QString, setting);
    QFETCH(bool, startsAgain);
    QCOMPARE(tunableAsksForHugePages(setting.toStdString()), startsAgain);
}

void TestLargePages::startsAgainAtMostOnce_data()
{
    QTest::addColumn<QString>("tunables"); // GLIBC_TUNABLES as the program starts; "<unset>" for none
    QTest::addColumn<bool>("startedAgain"); // it was started again already, above it
    QTest::addColumn<bool>("loses");        // GLIBC_TUNABLES is lost on the way to each start
    QTest::addColumn<int>("starts");
    const int here = startsWhereTheTunableHelps();
    QTest::newRow("plain") << "<unset>" << false << false << here;
    QTest::newRow("other tunables") << "glibc.malloc.check=0" << false << false << here;
    QTest::newRow("the user's own choice") << "glibc.malloc.hugetlb=0" << false << false << 1;
    QTest::newRow("below a program started again") << "<unset>" << true << false << 1;
    QTest::newRow("the tunable lost on the way") << "<unset>" << false << true << here;
}

void TestLargePages::startsAgainAtMostOnce()
{
    QFETCH(QString, tunables);
    QFETCH(bool, startedAgain);
    QFETCH(bool, loses);
    QFETCH(int, starts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = cleanEnvironment();
    if (tunables != "<unset>")
        environment.insert("GLIBC_TUNABLES", tunables);
    if (startedAgain)
        environment.insert(HugePagesRestartMarker, "1");
    const Run run = runProbe(LARGEPAGES_PROBE, dir.filePath("starts"), environment,
        loses ? QStringList{"lose-tunables"} : QStringList{});
    QVERIFY2(run.starts > 0, qPrintable(run.output));
    QCOMPARE(run.starts, starts);
}

// The command `vellisk` starts the program proper beside it with the tunable set where it helps; the
// program then does not start again.
void TestLargePages::theCommandStartsTheProgramProperOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(VELLISK_COMMAND, dir.filePath("vellisk")));
    QVERIFY(QFile::copy(LARGEPAGES_PROBE, dir.filePath("vellisk-window")));
    const Run run = runProbe(dir.filePath("vellisk"), dir.filePath("starts"), cleanEnvironment());
    QCOMPARE(run.starts, 1);
    QCOMPARE(run.tunables, startsWhereTheTunableHelps() == 2 ? "glibc.malloc.hugetlb=1" : "-");
}

void TestLargePages::theCommandWithoutTheProgramProperSaysSo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(VELLISK_COMMAND, dir.filePath("vellisk")));
    QProcess process;
    process.start(dir.filePath("vellisk"), {"--version"});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 127);
    QVERIFY2(process.readAllStandardError().startsWith("vellisk: cannot start "), "no message");
}

void TestLargePages::secureExecutionGoesOnWithout_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("file capabilities") << "setcap";
    QTest::newRow("setuid") << "setuid";
}

void TestLargePages::secureExecutionGoesOnWithout()
{
    QFETCH(QString, how);
    if (geteuid() != 0)
        QSKIP("Giving a program capabilities or setuid, and running it as another user, needs root");
    const QString setcap = QStandardPaths::findExecutable("setcap", {"/usr/sbin", "/sbin", "/usr/bin"});
    if (how == "setcap" && setcap.isEmpty())
        QSKIP("setcap (Debian package libcap2-bin) is not installed");
    // A copy of the probe that "nobody" runs, as root's (setuid) or with a capability.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString probe = dir.filePath("probe"), countFile = dir.filePath("starts");
    QVERIFY(QFile::copy(LARGEPAGES_PROBE, probe));
    QFile(countFile).open(QIODevice::WriteOnly);
    QCOMPARE(chmod(QFile::encodeName(countFile).constData(), 0666), 0);
    if (how == "setuid") {
        QCOMPARE(chmod(QFile::encodeName(probe).constData(), 04755), 0);
    } else {
        QCOMPARE(chmod(QFile::encodeName(probe).constData(), 0755), 0);
        QProcess process;
        process.start(setcap, {"cap_net_bind_service+ep", probe});
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            QSKIP("setcap cannot give this file system's files capabilities");
    }
    const Run run = runProbe(probe, countFile, cleanEnvironment(), {}, true);
    QVERIFY2(run.starts > 0, qPrintable(run.output));
    if (!run.secure)
        QSKIP("The probe did not run in secure-execution mode here (a nosuid mount?)");
    QCOMPARE(run.starts, 1);
}

QTEST_GUILESS_MAIN(TestLargePages)
#include "tst_largepages.moc"
