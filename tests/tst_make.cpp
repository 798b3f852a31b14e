// `vellisk make`: the program run as a command, without a display, against the window it must match.

#include "Batch.h"
#include "FakeDialogs.h"
#include "OutputArea.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// What one run of the program left behind. The status stays -1 when the program could not be
// started and is set to -1 when it crashed; the tests expect 0, 1 or 2, so -1 fails them.
struct Ran {
    int status = -1;
    QByteArray out, err;
};

// The program as a command, in `folder`, with no display at all.
Ran vellisk(const QStringList& arguments, const QString& folder, const QByteArray& input = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets a copy of this process's environment with these three taken out. A display
    // inherited from the desktop, or a platform plugin chosen for the tests, would otherwise hide
    // a command that needs one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VELLISK_BINARY), arguments);
    if (!process.waitForStarted())
        return {};
    // A run without input gets an empty standard input, closed straight away. For --files-from=-
    // the close marks the end of the list; the program would go on waiting for names if the
    // channel stayed open.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError()};
}

QString example(const char* name)
{
    return QStringLiteral(VELLISK_SOURCE_DIR "/ui/examples/") + QLatin1StringView(name);
}

// Names that a script has to keep whole: blanks, quotes, wildcards and the shell's own characters.
const QStringList Names = {QStringLiteral("/data/in put/roads.tab"), QStringLiteral("/data/wow!.shp"),
    QStringLiteral("/data/a$b!c%d.dwg"), QStringLiteral("/data/it's.tab"), QStringLiteral("/data/-lead.mov"),
    QStringLiteral("/data/x$(touch PWNED).png"), QStringLiteral("/data/caf\u00e9.tif")};

} // namespace

class TestMake : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void namesFromAList_data();
    void namesFromAList();
    void pipelineThroughParallel();
    void refusalsAndFailures_data();
    void refusalsAndFailures();
    void leftOutNamesAreNamed();
    void failedSaveKeepsTheOldFile();
    void windowOptionsWithoutADisplay_data();
    void windowOptionsWithoutADisplay();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Made anew by init() for each row of test data. QTemporaryDir removes its folder when
    // destroyed, so resetting the pointer in cleanup() also deletes whatever the row wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMake::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestMake::cleanup()
{
    m_dir.reset();
}

// The rows come from the examples folder itself, two for each recipe found there, so a recipe
// added to it is compared without a change here. An empty outputName stands for the name the
// recipe gives; the second row types out.wor over it.
void TestMake::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QString>("recipe");
    QTest::addColumn<QString>("outputName");
    for (const QFileInfo& file : QDir(QStringLiteral(VELLISK_SOURCE_DIR "/ui/examples")).entryInfoList({"*.vellisk"})) {
        const QString recipe = file.absoluteFilePath();
        QTest::newRow(qPrintable(file.fileName())) << recipe << QString();
        QTest::newRow(qPrintable(file.fileName() + " to a .wor")) << recipe << QStringLiteral("out.wor");
    }
}

// Open Recipe, the names, Create File and Save File in the window; then the command for the same.
void TestMake::sameBytesAsTheWindow()
{
    QFETCH(QString, recipe);
    QFETCH(QString, outputName);
    FakeDialogs dialogs;
    TBatchFrm window(dialogs);
    QVERIFY(window.openRecipe(recipe));
    window.addFiles(Names);
    const QString byWindow = path(QStringLiteral("window"));
    QVERIFY(QDir().mkpath(byWindow));
    // The recipe's own output name, relative to the working folder, or one typed over it.
    const QString name = outputName.isEmpty() ? window.txBatch->text() : outputName;
    // The window runs in the test's own process, so it gets the full path. The command gets the
    // bare name and runs inside its own folder, so the two outputs share a name and cannot
    // overwrite each other.
    window.txBatch->setText(byWindow + u'/' + name);
    window.btCreaClick();
    dialogs.confirmAnswers = {true}; // "Save the file as UTF-8 instead?", where it is asked
    window.btSaveClick();
    const QByteArray made = readFile(byWindow + u'/' + name);
    QVERIFY(made.size() > 0);

    const QString byCommand = path(QStringLiteral("command"));
    QVERIFY(QDir().mkpath(byCommand));
    QStringList arguments{QStringLiteral("make"), recipe};
    if (!outputName.isEmpty())
        arguments << QStringLiteral("-o") << outputName;
    const Ran ran = vellisk(arguments + Names, byCommand);
    QVERIFY2(ran.status == 0, ran.err.constData());
    QCOMPARE(readFile(byCommand + u'/' + name), made);

    // mid(0, 2) keeps make and the recipe and drops a -o out.wor, so this run writes to standard
    // output under the recipe's own name. The bytes are therefore compared in the rows without a
    // typed name; in the others made belongs to out.wor, and just the status is checked.
    const Ran toOutput = vellisk(arguments.mid(0, 2) + QStringList{QStringLiteral("-o"), QStringLiteral("-")}
            + Names, byCommand);
    QCOMPARE(toOutput.status, 0);
    if (outputName.isEmpty())
        QCOMPARE(toOutput.out, made); // the recipe's name still decides the header, encoding and breaks
}

// Each row gives the bytes of a list, the options that tell how to split it and the names expected
// from it. An @ in an expected name stands for the working folder, which is not known until the
// test runs.
void TestMake::namesFromAList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expected");
    const QStringList two{QStringLiteral("/a/one.tab"), QStringLiteral("/b/two three.tab")};
    QTest::newRow("LF") << QByteArray("/a/one.tab\n/b/two three.tab\n") << QStringList{} << two;
    QTest::newRow("CR LF, no last break") << QByteArray("/a/one.tab\r\n/b/two three.tab") << QStringList{} << two;
    // The length is given because a QByteArray made from a plain literal would stop at the first
    // NUL. Here 29 is 10 + 1 + 16 + 1 and the literal's own closing NUL, so the list ends in an
    // empty entry, which must not become a name.
    QTest::newRow("NUL") << QByteArray("/a/one.tab\0/b/two three.tab\0", 29) << QStringList{"-0"} << two;
    // 41 bytes: 10 + 1, then 12 + 1 for the name with the break, then 16 and the literal's closing
    // NUL. The name in the middle is dropped and its neighbours stay.
    QTest::newRow("--null, a name with a line break left out")
        << QByteArray("/a/one.tab\0/b/li\nne.tab\0/b/two three.tab", 41) << QStringList{"--null"} << two;
    QTest::newRow("relative names") << QByteArray("one.tab\nsub/two.tab\n") << QStringList{}
                                    << QStringList{"@/one.tab", "@/sub/two.tab"};
}

void TestMake::namesFromAList()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, options);
    QFETCH(QStringList, expected);
    // With %$! as the whole body, the script is the names themselves, one to a line. The recipe's
    // own files entry must not turn up there: names from the list take its place.
    writeFile(path("r.vellisk"), R"({"format": "vellisk-recipe", "version": 1, "body": ["%$!"],
        "outputName": "x.txt", "lineBreaks": "LF", "files": ["/never/used"]})");
    QStringList lines;
    // replace() changes the string it is called on, hence the copy. The canonical path is used
    // here and as the command's working folder, so a temporary folder reached through a symbolic
    // link does not make the names differ.
    for (const QString& name : expected)
        lines << QString(name).replace(u'@', QDir(m_dir->path()).canonicalPath());
    const QByteArray script = (lines.join(u'\n') + u'\n').toUtf8();

    writeFile(path("list"), list);
    Ran ran = vellisk(QStringList{"make", "r.vellisk", "--files-from=list", "-o", "-"} + options,
        QDir(m_dir->path()).canonicalPath());
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.out, script);
    ran = vellisk(QStringList{"make", "r.vellisk", "--files-from", "-", "-o", "-"} + options,
        QDir(m_dir->path()).canonicalPath(), list);
    QCOMPARE(ran.out, script);
}

// find ... -print0 | vellisk make job.vellisk -0 --files-from=- -o - | parallel, with parallel taking the
// commands as if for another machine.
void TestMake::pipelineThroughParallel()
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed");
    const QString in = path(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QStringList names{QStringLiteral("plain.txt"), QStringLiteral("it's \"q\".txt"),
        QStringLiteral("x$(touch PWNED).txt"), QStringLiteral("two  blanks.txt"), QStringLiteral("-lead.txt")};
    for (const QString& name : names)
        writeFile(in + u'/' + name, name.toUtf8());
    writeFile(path("job.vellisk"), R"({"format": "vellisk-recipe", "version": 1,
        "body": ["cp -- %$! %$!.copy"], "outputName": "jobs.sh", "lineBreaks": "LF",
        "names": "quoted for sh"})");
    QProcess shell;
    shell.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELLISK"), QStringLiteral(VELLISK_BINARY));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    shell.setProcessEnvironment(env);
    // pipefail makes a failure of find or of the program count; otherwise the pipeline would end
    // with the status of parallel alone. Names travel between find and the program separated by
    // NUL, -print0 on one side and -0 on the other, so blanks and quotes in them split nothing.
    shell.start(QStringLiteral("bash"),
        {QStringLiteral("-c"),
            QStringLiteral("set -o pipefail; find in -type f -print0 | \"$VELLISK\" make job.vellisk -0 "
                           "--files-from=- -o - | parallel --will-cite --sshlogin : -j2")});
    QVERIFY(shell.waitForFinished(120000));
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
    for (const QString& name : names)
        QCOMPARE(readFile(in + u'/' + name + QStringLiteral(".copy")), name.toUtf8());
    // The name x$(touch PWNED).txt would create this file if a shell ran the part in brackets. It
    // is looked for in the working folder and beside the names.
    QVERIFY(!QFileInfo::exists(path("PWNED")) && !QFileInfo::exists(in + QStringLiteral("/PWNED")));
}

// Status 2 goes with a command line that is wrong in itself, 1 with a proper one that could not be
// carried out, 0 with help. An empty message matches whatever standard error holds, so those rows
// rest on the other checks.
void TestMake::refusalsAndFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString named = QStringLiteral("named.vellisk");
    QTest::newRow("no recipe") << QStringList{"make"} << 2 << "Usage: vellisk make RECIPE";
    QTest::newRow("unknown option") << QStringList{"make", named, "--frobnicate"} << 2 << "Unknown option";
    QTest::newRow("two lists") << QStringList{"make", named, "--files-from=a", "--files-from=b"} << 2
                               << "given once at most";
    QTest::newRow("help") << QStringList{"make", "--help"} << 0 << "";
    QTest::newRow("recipe missing") << QStringList{"make", "missing.vellisk", "/a.tab"} << 1
                                    << "Cannot open file";
    QTest::newRow("not a recipe") << QStringList{"make", "notes.txt", "/a.tab"} << 1 << "It is not a recipe";
    QTest::newRow("newer recipe") << QStringList{"make", "newer.vellisk", "/a.tab"} << 1 << "from a newer Vellisk";
    QTest::newRow("no files") << QStringList{"make", "unnamed.vellisk", "-o", "x.txt"} << 1
                              << "No files selected.";
    QTest::newRow("no output name") << QStringList{"make", "unnamed.vellisk", "/a.tab"} << 1
                                    << "Specify filename.";
    QTest::newRow("list missing") << QStringList{"make", named, "--files-from=nolist"} << 1
                                  << "Cannot read the list \"nolist\"";
    QTest::newRow("folder missing") << QStringList{"make", named, "-o", "no/such/x.txt", "/a.tab"} << 1
                                    << "no/such/x.txt";
    QTest::newRow("output is a folder") << QStringList{"make", named, "-o", ".", "/a.tab"} << 1 << "";
}

void TestMake::refusalsAndFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    writeFile(path("named.vellisk"),
        R"({"format": "vellisk-recipe", "version": 1, "body": ["%$!"], "outputName": "named.txt"})");
    writeFile(path("unnamed.vellisk"), R"({"format": "vellisk-recipe", "version": 1, "body": ["%$!"]})");
    writeFile(path("newer.vellisk"), R"({"format": "vellisk-recipe", "version": 99})");
    writeFile(path("notes.txt"), "just notes\n");
    // Taken after the recipes are written and before the run. Hidden entries are listed too, so a
    // temporary file left behind under a dot name would show up in the comparison below.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const Ran ran = vellisk(arguments, m_dir->path());
    QCOMPARE(ran.status, status);
    QVERIFY2(ran.err.contains(message.toUtf8()), ran.err.constData());
    if (status == 0)
        QVERIFY(ran.out.contains("vellisk make RECIPE"));
    else
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestMake::leftOutNamesAreNamed()
{
    writeFile(path("r.vellisk"), R"({"format": "vellisk-recipe", "version": 1, "body": ["echo %$!"],
        "outputName": "x.sh", "names": "quoted for sh"})");
    // The byte FF cannot occur in UTF-8, so the second name has no text form to write into the
    // script. The blank after it also ends the escape; a hex digit there would be read as part of
    // it.
    writeFile(path("list"), QByteArray("/a/kept.tab\n/a/not\xff utf8.tab\n/a/ok.tab\n"));
    const Ran ran = vellisk({"make", "r.vellisk", "--files-from=list"}, m_dir->path());
    QCOMPARE(ran.status, 0);
    QVERIFY2(ran.err.contains("1 name left out"), ran.err.constData());
    QVERIFY(ran.err.contains("/a/not%FF utf8.tab"));
    QCOMPARE(readFile(path("x.sh")), QByteArray("echo '/a/kept.tab'\necho '/a/ok.tab'\n"));
}

// A save that cannot be made leaves the old output as it was and says so.
void TestMake::failedSaveKeepsTheOldFile()
{
    // /dev/full is a Linux device on which writes fail as on a full disk, so this save fails with
    // no need to fill one.
    writeFile(path("r.vellisk"), R"({"format": "vellisk-recipe", "version": 1, "body": ["%$!"],
        "outputName": "/dev/full"})");
    Ran ran = vellisk({"make", "r.vellisk", "/a.tab"}, m_dir->path());
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.startsWith("vellisk: "), ran.err.constData());

    // A file larger than the process may write: the save fails part-way, and the old bytes stay.
    writeFile(path("old.txt"), "old bytes\n");
    QProcess limited;
    limited.setWorkingDirectory(m_dir->path());
    // bash counts ulimit -f in blocks of 1,024 bytes. The 200 names have 37 characters each, over
    // 7,400 bytes with their line breaks, so the script cannot fit. exec keeps the limit and makes
    // the exit status the program's own; its path arrives as $0, the first argument after the
    // command string.
    limited.start(QStringLiteral("bash"), {QStringLiteral("-c"),
        QStringLiteral("ulimit -f 1; exec \"$0\" make r.vellisk -o old.txt $(seq -f '/some/long/folder/name/file%06g.tab' 1 200)"),
        QStringLiteral(VELLISK_BINARY)});
    QVERIFY(limited.waitForFinished(60000));
    QCOMPARE(limited.exitCode(), 1);
    QVERIFY2(limited.readAllStandardError().contains("old.txt"), "the message names the file");
    QCOMPARE(readFile(path("old.txt")), QByteArray("old bytes\n"));
}

void TestMake::windowOptionsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said"); // on standard output for 0, standard error otherwise
    QTest::newRow("unknown option") << QStringList{"-x"} << 2 << QByteArray("Usage: vellisk");
    QTest::newRow("two files") << QStringList{"a", "b"} << 2 << QByteArray("one file at most");
    QTest::newRow("a Qt option and two files") << QStringList{"-style", "fusion", "a", "b"} << 2
                                               << QByteArray("one file at most");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("vellisk 1.");
    QTest::newRow("help lists make") << QStringList{"--help"} << 0 << QByteArray("vellisk make RECIPE");
    QTest::newRow("help-all") << QStringList{"--help-all"} << 0 << QByteArray("--help-all");
}

// Whatever the command line says is decided before a display is opened: none is needed to be told.
void TestMake::windowOptionsWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    const Ran ran = vellisk(arguments, m_dir->path());
    QCOMPARE(ran.status, status);
    // An answer that was asked for goes to standard output and a complaint to standard error, so
    // the status decides where to look.
    QVERIFY2((status == 0 ? ran.out : ran.err).contains(said), (ran.out + ran.err).constData());
}

QTEST_MAIN(TestMake)
#include "tst_make.moc"
