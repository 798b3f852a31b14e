// The program as the desktop meets it: its command line (through the built program), the names screen
// readers give the controls, the window's keys, and the size and place the window opens at.
#include "AreaBytes.h"
#include "AreaLimits.h"
#include "Batch.h"
#include "BatchLayout.h"
#include "FakeDialogs.h"
#include "FileListView.h"
#include "FindBar.h"
#include "TestFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The default exitCode of -1 stands for "did not end by itself". A normal exit on Unix gives 0 to
// 255, so -1 cannot be mistaken for a code the program chose.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// What a started program said and how it ended; killed when it has not ended within `milliseconds`.
Run endOf(QProcess& program, int milliseconds)
{
    // waitForFinished() also returns false when the program could not be started, so a failed
    // start gives the same empty Run as a timeout: -1 and no output. A test that expects an exit
    // code fails on either.
    if (!program.waitForFinished(milliseconds)) {
        program.kill();
        // The second wait collects the killed child, so that the QProcess is not destroyed while
        // its process still runs.
        program.waitForFinished();
        return {};
    }
    // exitCode() means nothing after a crash, so a crash is reported as -1 too. The output is read
    // once the program has ended and is therefore complete.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
        program.readAllStandardOutput(), program.readAllStandardError()};
}

// The built program, offscreen, on a screen of `screen` pixels (the platform's own when empty).
Run runProgram(const QStringList& arguments, QSize screen = {}, const QByteArray& scale = "1")
{
    // The folder holds the screen configuration the child reads, so it has to outlive the child.
    // It does, because endOf() returns only after the program has ended or been killed.
    QTemporaryDir dir;
    QString platform = QStringLiteral("offscreen");
    // A default QSize is -1 by -1 and so not valid, which leaves the offscreen platform with its
    // own screen. With QSize(800, 600) the file describes one screen at 0,0 with "width": 800 and
    // "height": 600.
    if (screen.isValid()) {
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        writeFile(config,
            QStringLiteral(R"({"screens": [{"name": "fake", "x": 0, "y": 0, "width": %1, "height": %2,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(screen.width())
                .arg(screen.height())
                .toUtf8());
        platform += QStringLiteral(":configfile=") + config;
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The scale is set even when it is 1, so that a QT_SCALE_FACTOR inherited from the tester's
    // session cannot change the sizes the tests compare.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELLISK_BINARY), arguments);
    return endOf(program, 30'000);
}

// "page: Output" ... as --report-and-quit prints them, by name.
QMap<QString, QString> reportOf(const QByteArray& out)
{
    // Values are split at the first ": ", so a value may hold another one: "box: a: b" gives "box"
    // with "a: b". A line that just ends in a colon gives an empty value, and other lines are
    // passed over, such as the empty piece after the last line break. A name seen twice keeps its
    // later value. QMap::value() gives an empty string for a missing name as well.
    QMap<QString, QString> report;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            report[QString::fromUtf8(line.left(colon))] = QString::fromUtf8(line.mid(colon + 2));
        else if (line.endsWith(':'))
            report[QString::fromUtf8(line.chopped(1))] = QString();
    }
    return report;
}

// The built program under an address-space limit of `megabytes` more than it holds at rest, offscreen. What
// it holds at rest grows with the number of cores: each painting thread has its stack and malloc arena.
Run runProgramWithin(int megabytes, const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    const Run idle = runProgram({QStringLiteral("--report-and-quit")});
    const qint64 atRest = reportOf(idle.out).value(QStringLiteral("address space")).toLongLong();
    program.start(QStringLiteral("prlimit"),
        QStringList{QStringLiteral("--as=%1").arg(atRest + (qint64(megabytes) << 20)), QStringLiteral("--"),
            QStringLiteral(VELLISK_BINARY)}
            + arguments);
    return endOf(program, 60'000);
}

// The exit code of a child that could not reach the built program (a build folder that "nobody" may not
// enter).
constexpr int NotReachable = 125;

// The built program, offscreen, allowed no process or thread beside its own main thread: as "nobody" when
// running as root, whom the limit would not bind.
Run runProgramWithoutThreads(const QStringList& arguments)
{
    // QTemporaryDir makes a folder for its owner alone. The child may run as another user, so the
    // folder is opened to everyone before it serves as HOME and XDG_RUNTIME_DIR.
    QTemporaryDir home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0777);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    program.setProcessEnvironment(environment);
    // The user is looked up here, before the fork, because little may be called between fork and
    // exec. The result points to static storage that a later getpwnam() may overwrite, so no such
    // call belongs between this line and start(). It stays null when the test does not run as
    // root, and then the child keeps its user.
    const passwd* nobody = ::getuid() == 0 ? ::getpwnam("nobody") : nullptr;
    // This runs in the child, after the fork and before the program is loaded, so the limit and
    // the change of user do not affect the test process.
    program.setChildProcessModifier([nobody] {
        // Both the soft and the hard limit are 1. The limit counts what the user already runs, and
        // having more than that is no error: it just makes the next thread or process fail to
        // start.
        const rlimit one{1, 1};
        ::setrlimit(RLIMIT_NPROC, &one);
        // The order matters: setuid() comes last because, once root is given up, the groups could
        // no longer be changed. If a step fails the child ends with 126, which the test reports as
        // a failure, whereas 125 makes it skip.
        if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(126);
        // Asked after the change of user, so the answer is for the user the program will run as. A
        // build folder under root's home, for example, may be closed to "nobody".
        if (::access(VELLISK_BINARY, X_OK) != 0)
            ::_exit(NotReachable);
    });
    program.start(QStringLiteral(VELLISK_BINARY), arguments);
    return endOf(program, 30'000);
}

// Reads "525,198 870x683" as x 525, y 198, width 870 and height 683. The position may be negative,
// the size may not. Text in another form, or none, gives a null rectangle, which no rectangle
// contains, so a missing report line fails the containment checks.
QRect geometryIn(const QString& reported)
{
    static const QRegularExpression format(QStringLiteral(R"(^(-?\d+),(-?\d+) (\d+)x(\d+)$)"));
    const QRegularExpressionMatch match = format.match(reported);
    return match.hasMatch() ? QRect(match.captured(1).toInt(), match.captured(2).toInt(),
               match.captured(3).toInt(), match.captured(4).toInt())
                            : QRect();
}

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void informationOptionsPrintAndSucceed_data();
    void informationOptionsPrintAndSucceed();
    void noLibraryIsLoadedFromTheWorkingFolder();
    void aCommandLineItDoesNotTakeIsAUsageError_data();
    void aCommandLineItDoesNotTakeIsAUsageError();
    void theProgramOpensTheFileItIsGiven();
    void aFileThatCannotBeLoadedStillOpensTheWindow_data();
    void aFileThatCannotBeLoadedStillOpensTheWindow();
    void aRecipeLargerThanTheMemoryLeftIsABox();
    void withNoThreadToBeHadTheProgramSaysSoAndEnds();
    void openScriptRefusesAsLoadFileDoes_data();
    void openScriptRefusesAsLoadFileDoes();

    void controlsAreNamedAfterTheirLabels_data();
    void controlsAreNamedAfterTheirLabels();
    void everyControlHasAName();

    void keysActFromEveryPage_data();
    void keysActFromEveryPage();
    void controlOBrowsesThenLoads();
    void cancelledBrowseLoadsNothing();
    void controlShiftSBrowsesThenSaves();
    void controlQClosesTheWindow();
    void theAreasKeepTheirEditingKeys();
    void tooltipsShowTheKeys();

    void fittedGeometry_data();
    void fittedGeometry();
    void theWindowFitsTheScreenItOpensOn_data();
    void theWindowFitsTheScreenItOpensOn();
    void theRealWindowFitsTheOffscreenScreen();

private:
    // The window is built on *m_dialogs, so the dialogs are declared first: members are destroyed
    // in reverse order, which takes the window down before them.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDesktop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
    m_frm->show();
    // Key presses reach the window's shortcuts, and setFocus() takes real effect, only while the
    // window is active. The tests therefore do not start until it is.
    QApplication::setActiveWindow(m_frm.get());
    QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
}

void TestDesktop::cleanup()
{
    // The window goes first because it uses the dialogs, and the folder goes last. This also runs
    // after a failed test, so nothing carries over to the next row.
    m_frm.reset();
    m_dialogs.reset();
    m_dir.reset();
}

void TestDesktop::informationOptionsPrintAndSucceed_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("--help") << "--help"
                            << "Usage: ";
    QTest::newRow("-h") << "-h"
                        << "[FILE]";
    QTest::newRow("--version") << "--version"
                               << "vellisk " VELLISK_VERSION;
    QTest::newRow("-v") << "-v"
                        << "vellisk " VELLISK_VERSION;
    QTest::newRow("--help-all") << "--help-all"
                                << "Usage: ";
}

void TestDesktop::informationOptionsPrintAndSucceed()
{
    QFETCH(QString, option);
    QFETCH(QString, printed);
    // Without a display too: these answer before any window could be made.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The xcb platform cannot start without a display, and Qt aborts a program that tries. An
    // option answered only after the application object was made would therefore end in a crash
    // here.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(environment);
    // The file name beside the option shows that the option wins: the program prints and ends,
    // whether or not such a file exists.
    program.start(QStringLiteral(VELLISK_BINARY), {option, QStringLiteral("some.sh")});
    QVERIFY(program.waitForFinished(30'000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.contains(printed), qPrintable(out));
}

void TestDesktop::noLibraryIsLoadedFromTheWorkingFolder()
{
    // Files named as the libraries both programs load, in the folder the command is run from: loading one
    // would end the program before main ("file too short").
    for (const char* library : {"libc.so.6", "libstdc++.so.6", "libQt6Core.so.6", "libqscintilla2_qt6.so.15"})
        writeFile(m_dir->filePath(QString::fromLatin1(library)), "");
    QProcess program;
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(VELLISK_BINARY), {QStringLiteral("--version")});
    const Run run = endOf(program, 30'000);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("vellisk " VELLISK_VERSION));
}

void TestDesktop::aCommandLineItDoesNotTakeIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
    QTest::newRow("unknown short option") << QStringList{"-x", "a.sh"} << "Unknown option 'x'";
    QTest::newRow("two files") << QStringList{"a.sh", "b.sh"} << "one file at most";
}

void TestDesktop::aCommandLineItDoesNotTakeIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    // If the program wrongly accepted these arguments, --report-and-quit would make it print a
    // report and end at once. The test would then fail on the exit code and not on the 30 second
    // limit.
    const Run run = runProgram(arguments << QStringLiteral("--report-and-quit"));
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(why.toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains("Usage: vellisk [--help] [--version] [FILE]\n"), run.err.constData());
    QVERIFY2(run.out.isEmpty(), run.out.constData()); // no window came up
}

void TestDesktop::theProgramOpensTheFileItIsGiven()
{
    // The script is 23 bytes but 22 characters, since \xC3\xA9 is one letter in UTF-8. The
    // comparison with script.size() below therefore fails if the program counts characters. The
    // file name has a space in it, to show that the argument arrives whole.
    const QByteArray script("#!/bin/sh\necho \"$1\" \xC3\xA9\n");
    const QString path = m_dir->filePath(QStringLiteral("run me.sh"));
    writeFile(path, script);

    const Run run = runProgram({path, QStringLiteral("--report-and-quit")});
    QCOMPARE(run.exitCode, 0);
    const QMap<QString, QString> report = reportOf(run.out);
    QCOMPARE(report.value("page"), QString("Output"));
    QCOMPARE(report.value("output bytes"), QString::number(script.size()));
    QCOMPARE(report.value("box"), QString());
    QCOMPARE(report.value("visible"), QString("1"));

    // Without a file the window opens as ever, on the Help page.
    const QMap<QString, QString> bare = reportOf(runProgram({QStringLiteral("--report-and-quit")}).out);
    QCOMPARE(bare.value("page"), QString("Help"));
    QCOMPARE(bare.value("output bytes"), QString("0"));
}

void TestDesktop::aFileThatCannotBeLoadedStillOpensTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    // The names refer to what the test makes in its folder; "missing.sh" is the one it leaves out.
    // The box only has to contain the text given, which is why a single word is enough for the
    // long line.
    QTest::newRow("missing") << "missing.sh"
                             << "Il file indicato non esiste.";
    QTest::newRow("a folder") << "folder"
                              << "Il file indicato non esiste.";
    QTest::newRow("a FIFO, never read") << "fifo"
                                        << "Il file indicato non esiste.";
    QTest::newRow("a line longer than the area takes") << "long.txt"
                                                       << "bytes";
}

// Opening a recipe of a million files with too little memory left says so in a box; the program goes on.
void TestDesktop::withNoThreadToBeHadTheProgramSaysSoAndEnds()
{
    // Qt paints on threads of its own and waits for them: without a thread, the window would hang.
    if (::getuid() == 0 && !::getpwnam("nobody"))
        QSKIP("no user \"nobody\" to run as");
    // The program has to notice the lack of threads and end with 1. If it hung, endOf() would kill
    // it after 30 seconds and the code would be -1.
    const Run run = runProgramWithoutThreads({QStringLiteral("--report-and-quit")});
    if (run.exitCode == NotReachable)
        QSKIP("the built program lies where \"nobody\" may not reach it");
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("vellisk: no new thread could be started"), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestDesktop::aRecipeLargerThanTheMemoryLeftIsABox()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory does not fit under an address-space limit");
#endif
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit is not installed");
    // Read, the recipe takes about three times its size: 3,000,000 names (135 MB) cannot fit in 300 MB.
    QByteArray recipe = R"({"format": "vellisk-recipe", "version": 1, "body": ["x"], "files": [)";
    for (int i = 0; i < 3'000'000; ++i)
        recipe += (i ? ",\n\"" : "\"") + QByteArray("/srv/gis/data/some_table_name_")
            + QByteArray::number(i) + ".tab\"";
    recipe += "]}";
    const QString path = m_dir->filePath(QStringLiteral("big.vellisk"));
    writeFile(path, recipe);
    const Run run = runProgramWithin(300, {path, QStringLiteral("--report-and-quit")});
    QCOMPARE(run.exitCode, 0);
    const QMap<QString, QString> report = reportOf(run.out);
    QCOMPARE(report.value("box"), QString("Not enough memory to open the recipe; nothing was changed."));
    QCOMPARE(report.value("visible"), QString("1"));
}

void TestDesktop::aFileThatCannotBeLoadedStillOpensTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // Opening a FIFO to read blocks until someone writes to it, and nobody does here. A program
    // that tried would hang, be killed after 30 seconds and fail the exit code check.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // One byte more than the longest line the area takes, which makes it the shortest line that
    // must be refused.
    writeFile(m_dir->filePath(QStringLiteral("long.txt")), QByteArray(arealimits::LongestLine + 1, 'x'));

    const Run run = runProgram({m_dir->filePath(name), QStringLiteral("--report-and-quit")});
    QCOMPARE(run.exitCode, 0);
    const QMap<QString, QString> report = reportOf(run.out);
    QVERIFY2(report.value("box").contains(box), qPrintable(report.value("box")));
    QCOMPARE(report.value("visible"), QString("1"));
    QCOMPARE(report.value("page"), QString("Output"));
    QCOMPARE(report.value("output bytes"), QString("0"));
}

void TestDesktop::openScriptRefusesAsLoadFileDoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "missing.sh";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a line longer than the area takes") << "long.txt";
    // The one row that succeeds. It shows that the two ways also agree on the loaded bytes, CR LF
    // line ends included, and not just on the refusals.
    QTest::newRow("loads") << "good.bat";
}

void TestDesktop::openScriptRefusesAsLoadFileDoes()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    writeFile(m_dir->filePath(QStringLiteral("long.txt")), QByteArray(arealimits::LongestLine + 1, 'x'));
    writeFile(m_dir->filePath(QStringLiteral("good.bat")), "@echo off\r\ndir\r\n");
    const QString path = m_dir->filePath(name);

    // The first pass goes the user's way, with the path in the field and a click on Load. What it
    // showed and loaded becomes the standard for openScript().
    m_frm->txBatch->setText(path);
    m_frm->btLoadClick();
    const QList<FakeDialogs::Shown> byLoadFile = m_dialogs->shown;
    // A copy of its own, because the window that holds these bytes is destroyed on the next line.
    // The window then goes before its dialogs are replaced, and the second pass starts with
    // nothing shown and nothing loaded.
    const QByteArray loadedByLoadFile(m_frm->txEdit->bytes().data(), m_frm->txEdit->bytes().size());
    m_frm.reset();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);

    m_frm->openScript(path);
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QCOMPARE(m_frm->txBatch->text(), path);
    // The counts are compared first, so the loop below cannot index past the end of the second
    // list.
    QCOMPARE(m_dialogs->shown.size(), byLoadFile.size());
    for (qsizetype i = 0; i < byLoadFile.size(); ++i) {
        QCOMPARE(m_dialogs->shown[i].kind, byLoadFile[i].kind);
        QCOMPARE(m_dialogs->shown[i].text, byLoadFile[i].text);
        QCOMPARE(m_dialogs->shown[i].beepFirst, byLoadFile[i].beepFirst);
    }
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView(loadedByLoadFile));
}

void TestDesktop::controlsAreNamedAfterTheirLabels_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name"); // empty: the label names it through the labelled-by relation
    QTest::addColumn<QString>("label"); // the label that captions it, if any
    QTest::newRow("head") << "txTesta"
                          << "Head"
                          << "Label1";
    QTest::newRow("body") << "txCorpo"
                          << "Body"
                          << "Label2";
    QTest::newRow("tail") << "txCoda"
                          << "Tail"
                          << "Label3";
    QTest::newRow("file list") << "elFile"
                               << "List Files"
                               << "Label4";
    QTest::newRow("file name") << "txBatch"
                               << "File Name"
                               << "Label5";
    // On Linux Qt gives a combo box its current item as its name, and leaves the caption to the relation.
    QTest::newRow("line breaks") << "cbLineBreaks"
                                 << ""
                                 << "Label7";
    QTest::newRow("encoding") << "cbEncoding"
                              << ""
                              << "Label8";
    QTest::newRow("output area") << "txEdit"
                                 << "Output"
                                 << "";
    QTest::newRow("help text") << "MemoHelp"
                               << "Help"
                               << "";
}

void TestDesktop::controlsAreNamedAfterTheirLabels()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, label);
    // Found by object name, which is what the table's "control" and "label" columns hold.
    QWidget* widget = m_frm->findChild<QWidget*>(control);
    QVERIFY(widget);
    if (!name.isEmpty())
        QCOMPARE(accessibleName(widget), name);
    if (label.isEmpty())
        return;
    auto* caption = m_frm->findChild<QLabel*>(label);
    // The buddy is what ties a label to its control: Qt derives both the control's accessible name
    // and the labelled-by relation from it.
    QCOMPARE(caption->buddy(), widget);
    if (name.isEmpty()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        const auto labels = iface->relations(QAccessible::Label);
        QVERIFY(std::any_of(labels.begin(), labels.end(),
            [caption](const auto& relation) { return relation.first->object() == caption; }));
    }
}

void TestDesktop::everyControlHasAName()
{
    // A control that takes the focus and that a screen reader would announce as no more than its kind.
    for (QWidget* widget : m_frm->findChildren<QWidget*>()) {
        // Passed over are widgets that take no focus, tab bars and tab widgets, combo boxes, whose
        // captions are checked through the relation above, widgets of other windows such as
        // popups, and the inner parts of scroll areas. A scroll area itself is still checked. The
        // window test comes before parentWidget(), so the widget is known to have a parent.
        if (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QTabBar*>(widget)
            || qobject_cast<QComboBox*>(widget) || qobject_cast<QTabWidget*>(widget)
            || widget->window() != m_frm.get() || widget->parentWidget()->inherits("QAbstractScrollArea"))
            continue;
        QVERIFY2(!accessibleName(widget).isEmpty(), qPrintable(widget->objectName()));
    }
    // The buttons keep their captions as names (without the mark of an access key).
    for (QPushButton* button : m_frm->findChildren<QPushButton*>())
        QCOMPARE(accessibleName(button), button->text().remove(u'&'));
}

void TestDesktop::keysActFromEveryPage_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("page"); // shown afterwards
    QTest::addColumn<QString>("action"); // what else happens: "saved", "replace dialog", or nothing

    const QList<const char*> focuses = {"txTesta", "elFile", "txBatch", "txEdit", "MemoHelp", "Pagine"};
    for (const char* focus : focuses) {
        // Fills the first three columns and returns the row, so that the caller adds just the page
        // and the action. Four keys for six places of focus make 24 rows, with names such as
        // "Ctrl+S, txEdit".
        const auto row = [focus](const char* name, int key, int modifiers) -> QTestData& {
            return QTest::addRow("%s, %s", name, focus) << focus << key << modifiers;
        };
        row("Ctrl+S", Qt::Key_S, Qt::ControlModifier) << "Pag3"
                                                      << "saved";
        row("Ctrl+H", Qt::Key_H, Qt::ControlModifier) << "Pag3"
                                                      << "replace dialog";
        row("Ctrl+F", Qt::Key_F, Qt::ControlModifier) << "Pag3"
                                                      << "find bar";
        row("F1", Qt::Key_F1, Qt::NoModifier) << "Pag4"
                                              << "";
    }
    const int ctrl = Qt::ControlModifier;
    // Paging goes from the page of txTesta to Pag3 and from Pag3 to Pag4, and back from Pag4 to
    // Pag3. Going back from the page of elFile leads to Pag4.
    QTest::newRow("Ctrl+PgDown from the Structure page")
        << "txTesta" << int(Qt::Key_PageDown) << ctrl << "Pag3"
        << "";
    QTest::newRow("Ctrl+PgDown from the output area") << "txEdit" << int(Qt::Key_PageDown) << ctrl << "Pag4"
                                                      << "";
    QTest::newRow("Ctrl+PgUp from the file list") << "elFile" << int(Qt::Key_PageUp) << ctrl << "Pag4"
                                                  << "";
    QTest::newRow("Ctrl+PgUp from the help text") << "MemoHelp" << int(Qt::Key_PageUp) << ctrl << "Pag3"
                                                  << "";
}

void TestDesktop::keysActFromEveryPage()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, page);
    QFETCH(QString, action);
    // The file does not exist yet, so its presence after the key press proves that the key saved,
    // and its absence that it did not.
    const QString path = m_dir->filePath(QStringLiteral("out.sh"));
    m_frm->txBatch->setText(path);
    setAreaBytes(*m_frm->txEdit, "echo saved\n");
    int dialogsRun = 0;
    // The answer is queued for each row, though only the replace dialog should use it up. The
    // counter therefore also catches a dialog that opens on a key that should not open one.
    m_dialogs->modalAnswers << [&dialogsRun](QDialog&) {
        ++dialogsRun;
        return false; // Cancel: nothing is replaced
    };

    QWidget* widget = focus == "Pagine" ? m_frm->Pagine->tabBar() : m_frm->findChild<QWidget*>(focus);
    QVERIFY(widget);
    // A known starting page. The loop then turns to the page that holds the widget, since a widget
    // on a hidden page cannot take the focus. The tab bar lies on none of the pages, so its rows
    // start from Pag2.
    m_frm->Pagine->setCurrentWidget(m_frm->Pag2);
    for (QWidget* page : {m_frm->Pag1, m_frm->Pag2, m_frm->Pag3, m_frm->Pag4})
        if (page->isAncestorOf(widget))
            m_frm->Pagine->setCurrentWidget(page);
    widget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), widget);
    // Null for widgets that are not text areas, and for those the check that nothing was typed is
    // left out.
    auto* area = qobject_cast<QPlainTextEdit*>(widget);
    const QString before = area ? area->toPlainText() : QString();

    QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_frm->Pagine->currentWidget()->objectName(), page);
    QCOMPARE(QFile::exists(path), action == "saved");
    if (action == "saved")
        QCOMPARE(readFile(path), QByteArray("echo saved\n"));
    QCOMPARE(dialogsRun, action == "replace dialog" ? 1 : 0);
    QCOMPARE(m_frm->findBar->isVisible(), action == "find bar");
    QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->shown.value(0).text));
    // Nothing was typed into the area that had the focus.
    if (area)
        QCOMPARE(area->toPlainText(), before);
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView("echo saved\n"));
}

void TestDesktop::controlOBrowsesThenLoads()
{
    const QString path = m_dir->filePath(QStringLiteral("job.scr"));
    writeFile(path, "_OPEN\r\nroads\r\n");
    // The fake hands out this answer in place of a real file dialog, as if the user had picked the
    // one file.
    m_dialogs->fileAnswers << QStringList{path};
    m_frm->Pagine->setCurrentWidget(m_frm->Pag1);
    m_frm->txTesta->setFocus();
    QTest::keyClick(m_frm->txTesta, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_dialogs->fileDialogsRun.size(), 1);
    QCOMPARE(m_dialogs->fileDialogsRun[0].name, QString("dlgBatch"));
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QCOMPARE(m_frm->txBatch->text(), path);
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView("_OPEN\r\nroads\r\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestDesktop::cancelledBrowseLoadsNothing()
{
    // Even with a loadable file named in the field: Cancel in Browse ends the key's work.
    const QString path = m_dir->filePath(QStringLiteral("job.wor"));
    // The file and the area differ on purpose. A wrong load would replace "hand edits", and a
    // wrong save would replace "!Workspace", so either mistake shows.
    writeFile(path, "!Workspace\r\n");
    m_frm->txBatch->setText(path);
    setAreaBytes(*m_frm->txEdit, "hand edits\n");
    // An empty optional is the answer for Cancel.
    m_dialogs->fileAnswers << std::nullopt;
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(m_dialogs->fileDialogsRun.size(), 1);
    QCOMPARE(m_frm->txBatch->text(), path);
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView("hand edits\n"));
    QVERIFY(m_dialogs->shown.isEmpty());

    // The same for Ctrl+Shift+S: nothing is written.
    m_dialogs->fileAnswers << std::nullopt;
    QTest::keyClick(m_frm->txEdit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Two, because the list still holds the dialog run by Ctrl+O above.
    QCOMPARE(m_dialogs->fileDialogsRun.size(), 2);
    QCOMPARE(readFile(path), QByteArray("!Workspace\r\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestDesktop::controlShiftSBrowsesThenSaves()
{
    const QString path = m_dir->filePath(QStringLiteral("new.txt"));
    // The field names another file than the one chosen in the dialog. The save must go to the
    // chosen one, and old.txt, which was never made, must still be missing afterwards.
    m_frm->txBatch->setText(m_dir->filePath(QStringLiteral("old.txt")));
    setAreaBytes(*m_frm->txEdit, "line\r\n");
    m_dialogs->fileAnswers << QStringList{path};
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_frm->txBatch->text(), path);
    QCOMPARE(readFile(path), QByteArray("line\r\n"));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("old.txt"))));
}

void TestDesktop::controlQClosesTheWindow()
{
    m_frm->Pagine->setCurrentWidget(m_frm->Pag1);
    m_frm->txCorpo->setFocus();
    QTest::keyClick(m_frm->txCorpo, Qt::Key_Q, Qt::ControlModifier);
    // Closing only has to hide the window. m_frm still owns it, and cleanup() deletes it.
    QVERIFY(!m_frm->isVisible());
}

void TestDesktop::theAreasKeepTheirEditingKeys()
{
    // The window's keys take none of the editing keys of the areas and the name field.
    m_frm->Pagine->setCurrentWidget(m_frm->Pag3);
    m_frm->txEdit->setFocus();
    // Typing, selecting all and cutting leave the area empty. One undo must bring back "abc", so
    // it takes back the cut and not the typing.
    QTest::keyClicks(m_frm->txEdit, "abc");
    QTest::keyClick(m_frm->txEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_frm->txEdit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView(""));
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(QByteArrayView(m_frm->txEdit->bytes()), QByteArrayView("abc"));

    m_frm->txBatch->setFocus();
    QTest::keyClicks(m_frm->txBatch, "run.sh");
    QTest::keyClick(m_frm->txBatch, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_frm->txBatch, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(m_frm->txBatch->text(), QString());
    // The paste gives "run.sh" and not the "abc" cut from the area earlier, because the second cut
    // replaced what the clipboard held.
    QTest::keyClick(m_frm->txBatch, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_frm->txBatch->text(), QString("run.sh"));
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestDesktop::tooltipsShowTheKeys()
{
    // Ctrl+O stands on two buttons because the key does the work of both, browsing and then
    // loading. The tooltips may say more than the keys, since the check is for a part of the text.
    const QList<std::pair<QPushButton*, QStringList>> buttons
        = {{m_frm->btSave, {"Ctrl+S"}}, {m_frm->btLoad, {"Ctrl+O"}},
            {m_frm->btScr, {"Ctrl+O", "Ctrl+Shift+S"}}, {m_frm->btChange, {"Ctrl+H", "Ctrl+F", "Ctrl+G"}},
            {m_frm->btCrea, {"Ctrl+Enter", "F5"}}};
    for (const auto& [button, keys] : buttons)
        for (const QString& key : keys)
            QVERIFY2(button->toolTip().contains(key), qPrintable(button->objectName() + ": " + key));
}

void TestDesktop::fittedGeometry_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("fitted");
    const QSize design(870, 683);
    const QSize smallest(473, 233);
    // Half the space left over goes before the window, rounded down: (1920 - 870) / 2 = 525 and
    // (1080 - 683) / 2 = 198.5, which gives 198. In the next row the screen's own corner is added:
    // 1920 + 205 and 32 + 154.
    QTest::newRow("room: design size, centred")
        << design << smallest << QRect(0, 0, 1920, 1080) << QRect(525, 198, 870, 683);
    QTest::newRow("a panel above, a second screen")
        << design << smallest << QRect(1920, 32, 1280, 992) << QRect(1920 + 205, 32 + 154, 870, 683);
    QTest::newRow("exactly the design size")
        << design << smallest << QRect(QPoint(0, 0), design) << QRect(QPoint(0, 0), design);
    QTest::newRow("800x600 at scale 1")
        << design << smallest << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("1400x1000 at scale 2")
        << design << smallest << QRect(0, 0, 700, 500) << QRect(0, 0, 700, 500);
    // Each direction is fitted by itself. The width has room and is centred, (1000 - 870) / 2 =
    // 65, while the height is cut from 683 to the 500 available and starts at the top, 24.
    QTest::newRow("too low only") << design << smallest << QRect(0, 24, 1000, 500) << QRect(65, 24, 870, 500);
    // The minimum wins over the screen: with 400 available the width stays 473. The window starts
    // at the left edge, 10, so that what sticks out is the right side, by 73.
    QTest::newRow("narrower than the minimum")
        << design << smallest << QRect(10, 20, 400, 300) << QRect(10, 20, 473, 300);
    QTest::newRow("smaller than the minimum both ways")
        << design << smallest << QRect(0, 0, 320, 200) << QRect(0, 0, 473, 233);
}

void TestDesktop::fittedGeometry()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, available);
    QFETCH(QRect, fitted);
    // The leading :: is needed because this test has the same name as the function it tests and
    // would hide it.
    QCOMPARE(::fittedGeometry(wanted, minimum, available), fitted);
}

void TestDesktop::theWindowFitsTheScreenItOpensOn_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<bool>("maximized"); // else at its design size, its frame centred
    QTest::newRow("800x600 at scale 1") << QSize(800, 600) << QByteArray("1") << true;
    QTest::newRow("1400x1000 at scale 2") << QSize(1400, 1000) << QByteArray("2") << true;
    // The design height of 683 leaves 768 - 683 = 85 pixels for the frame and title bar, so this
    // screen still has room without maximising.
    QTest::newRow("1366x768 at scale 1") << QSize(1366, 768) << QByteArray("1") << false;
    QTest::newRow("1920x1080 at scale 1: design size") << QSize(1920, 1080) << QByteArray("1") << false;
}

// The frame, title bar included, lies inside the screen; a screen without room for the design size gets
// the window maximised.
void TestDesktop::theWindowFitsTheScreenItOpensOn()
{
    QFETCH(QSize, screen);
    QFETCH(QByteArray, scale);
    QFETCH(bool, maximized);
    // The program reports in scaled units: 1400x1000 at scale 2 is 700x500. The scales in the
    // table have to be whole numbers, since toInt() gives 0 for text such as "1.5".
    const QRect available(QPoint(0, 0), screen / scale.toInt());
    const Run run = runProgram({QStringLiteral("--report-and-quit")}, screen, scale);
    QCOMPARE(run.exitCode, 0);
    const QMap<QString, QString> report = reportOf(run.out);
    const QRect opened = geometryIn(report.value("geometry"));
    const QRect frame = geometryIn(report.value("frame"));
    QVERIFY2(available.contains(frame), run.out.constData());
    QVERIFY2(frame.contains(opened) && frame != opened, run.out.constData()); // a frame there is
    QCOMPARE(report.value("maximized"), QString(maximized ? "1" : "0"));
    if (maximized)
        return;
    // The design size is read from a window that is never shown, and not from m_frm, which init()
    // has already shown.
    FakeDialogs dialogs;
    const QSize design = TBatchFrm(dialogs).size(); // as the window starts, before it is fitted
    QCOMPARE(opened.size(), design);
    // One pixel either way is allowed, because an odd amount of space cannot be halved evenly and
    // QRect::center() rounds as well.
    QVERIFY2(qAbs(frame.center().x() - available.center().x()) <= 1
            && qAbs(frame.center().y() - available.center().y()) <= 1,
        run.out.constData());
}

void TestDesktop::theRealWindowFitsTheOffscreenScreen()
{
    // A fresh window, fitted as the program does before it shows it.
    FakeDialogs dialogs;
    TBatchFrm window(dialogs);
    fitOnScreen(&window);
    const QRect available = window.screen()->availableGeometry();
    // The window has not been shown, so the system has given it no frame yet. The margins from
    // frameOf() stand in for it in the checks before show().
    const QMargins frame = frameOf(&window);
    QVERIFY(available.contains(window.geometry().marginsAdded(frame)));
    // The same smallest size as in the rows of fittedGeometry_data().
    QVERIFY(window.width() >= 473 && window.height() >= 233);
    // Centred, with its frame, in both directions.
    const QRect outer = window.geometry().marginsAdded(frame);
    QVERIFY(qAbs(outer.center().x() - available.center().x()) <= 1);
    QVERIFY(qAbs(outer.center().y() - available.center().y()) <= 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Tried repeatedly, because the real frame may become known only some time after the window
    // appears.
    QTRY_VERIFY(available.contains(window.frameGeometry()));
}

// Makes the main function, with a QApplication since widgets are used. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
