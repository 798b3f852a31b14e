// The examples of the Recipe menu, made into scripts through the window and run: the shell ones under bash
// (and the one-command-a-line one under GNU parallel too) over real files whose names hold what a shell would
// take for its own, with stand-ins first on PATH for the programs that are not installed here, which record
// the arguments each call got.
#include "Batch.h"
#include "FakeDialogs.h"
#include "OutputArea.h"
#include "ScriptEngine.h"
#include "TestFiles.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Names a shell script must not take apart: quotes, expansions, globs, a leading dash, no extension.
const QStringList HostileNames = {"plain.tab", "two  words.tab", "it's.tab", "say \"hi\".tab",
    "x$(touch PWNED).tab", "back`touch PWNED`tick.tab", "back\\slash.tab", "star*.tab", "-n.tab",
    "no extension", "dots.in.name.tab", "$HOME.tab", "semi;colon&amp|pipe.tab",
    QString::fromUtf8("caf\u00e9 \u00fc.tab")};

// What a stand-in program writes for each call: its arguments, each followed by a NUL.
const QByteArray StandIn
    = "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(mktemp \"$VELLISK_CALLS/call.XXXXXX\")\"\n";

struct Call {
    QStringList arguments;
    bool operator<(const Call& other) const { return arguments < other.arguments; }
    bool operator==(const Call&) const = default;
};

QList<Call> callsIn(const QString& folder)
{
    QList<Call> calls;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        QList<QByteArray> arguments = readFile(file.filePath()).split('\0');
        arguments.removeLast(); // after the last NUL
        Call call;
        for (const QByteArray& argument : arguments)
            call.arguments << QString::fromUtf8(argument);
        calls << call;
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

QStringList filesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class TestExamples : public QObject {
    Q_OBJECT

private slots:
    void init();
    void shellExamplesRunOverHostileNames_data();
    void shellExamplesRunOverHostileNames();
    void mapinfoExampleIsTheHelpPageConversion();
    void autocadExampleIsACommandScript();

private:
    // Opens the example, lists the files and writes the script under `folder`, with the example's name.
    QString makeScript(const QString& resource, const QStringList& files, const QString& folder);

    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestExamples::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
}

QString TestExamples::makeScript(const QString& resource, const QStringList& files, const QString& folder)
{
    QAction* example = nullptr;
    for (QAction* each : m_frm->mnExamples->actions())
        if (each->data().toString() == resource)
            example = each;
    if (!example)
        return {};
    example->trigger();
    m_frm->addFiles(files);
    const QString script = QDir(folder).filePath(m_frm->txBatch->text());
    m_frm->txBatch->setText(script);
    m_frm->btCreaClick();
    m_frm->btSaveClick();
    return m_dialogs->shown.isEmpty() ? script : QString();
}

void TestExamples::shellExamplesRunOverHostileNames_data()
{
    QTest::addColumn<QString>("resource");
    // The stand-in to put first on PATH, none when the script runs real programs, or "parallel": the script
    // goes to GNU parallel as its list of jobs.
    QTest::addColumn<QString>("program");
    // For each file (folder with its "/", bare name, extension), the arguments its call must get.
    using Expected = std::function<QStringList(const QString&, const QString&, const QString&)>;
    QTest::addColumn<Expected>("expected");

    QTest::newRow("bash copy") << ":/examples/bash-copy.vellisk" << QString() << Expected();
    QTest::newRow("one command a line") << ":/examples/parallel-jobs.vellisk" << QString() << Expected();
    QTest::newRow("one command a line, GNU parallel") << ":/examples/parallel-jobs.vellisk"
                                                      << "parallel" << Expected();
    QTest::newRow("ogr2ogr")
        << ":/examples/ogr2ogr-gpkg.vellisk"
        << "ogr2ogr" << Expected([](const QString& path, const QString& name, const QString& ext) {
               return QStringList{"-f", "GPKG", path + name + ".gpkg", path + name + ext};
           });
    QTest::newRow("ImageMagick") << ":/examples/imagemagick-png.vellisk"
                                 << "convert"
                                 << Expected(
                                        [](const QString& path, const QString& name, const QString& ext) {
                                            return QStringList{path + name + ext, path + name + ".png"};
                                        });
    QTest::newRow("ffmpeg") << ":/examples/ffmpeg-mp4.vellisk"
                            << "ffmpeg"
                            << Expected([](const QString& path, const QString& name, const QString& ext) {
                                   return QStringList{"-nostdin", "-n", "-i", path + name + ext, "-c:v",
                                       "libx264", "-crf", "23", "-c:a", "aac", path + name + ".mp4"};
                               });
}

void TestExamples::shellExamplesRunOverHostileNames()
{
    QFETCH(QString, resource);
    QFETCH(QString, program);
    using Expected = std::function<QStringList(const QString&, const QString&, const QString&)>;
    QFETCH(Expected, expected);

    QTemporaryDir dir;
    const QString in = dir.filePath("in put's $(dir)/");
    const QString work = dir.filePath("work");
    const QString calls = dir.filePath("calls");
    const QString bin = dir.filePath("bin");
    for (const QString& folder : {in, work, calls, bin})
        QVERIFY(QDir().mkpath(folder));
    QStringList files;
    for (const QString& name : HostileNames) {
        files << in + name;
        writeFile(files.last(), "content of " + name.toUtf8());
    }
    // The one-command-a-line script also runs as the README says, spread over jobs by GNU parallel.
    const bool parallel = program == "parallel";
    if (parallel && QStandardPaths::findExecutable("parallel").isEmpty())
        QSKIP("GNU parallel is not installed (scripts/install-deps.sh installs it)");
    if (!program.isEmpty() && !parallel) {
        writeFile(bin + "/" + program, StandIn);
        QVERIFY(QFile::setPermissions(bin + "/" + program, QFile::ReadOwner | QFile::ExeOwner));
    }

    const QString script = makeScript(resource, files, work);
    QVERIFY2(!script.isEmpty(), qPrintable(m_dialogs->shown.value(0).text));
    const QByteArray text = readFile(script);
    QVERIFY2(!text.contains('\r'), "a shell example writes LF");

    QProcess run;
    run.setWorkingDirectory(work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", bin + ":" + environment.value("PATH"));
    environment.insert("VELLISK_CALLS", calls);
    run.setProcessEnvironment(environment);
    if (parallel) {
        run.setStandardInputFile(script);
        run.start("parallel", {"-j4", "--will-cite"});
    } else {
        run.start("bash", {script});
    }
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());

    if (expected) {
        QList<Call> wanted;
        for (const QString& file : files) {
            const engine::FileNameParts parts = engine::SplitFileName(file.toStdString());
            wanted << Call{expected(QString::fromStdString(parts.Path), QString::fromStdString(parts.Name),
                QString::fromStdString(parts.Ext))};
        }
        std::sort(wanted.begin(), wanted.end());
        const QList<Call> made = callsIn(calls);
        QCOMPARE(made.size(), wanted.size());
        for (qsizetype i = 0; i < made.size(); ++i)
            QCOMPARE(made[i].arguments, wanted[i].arguments);
    } else if (resource.contains("copy")) {
        for (const QString& name : HostileNames)
            QCOMPARE(readFile(work + "/copies/" + name), "content of " + name.toUtf8());
        QCOMPARE(QDir(work + "/copies").entryList(QDir::Files | QDir::Hidden).size(), HostileNames.size());
    } else {
        for (const QString& file : files) {
            QProcess gunzip;
            gunzip.start("gzip", {"-dc", "--", file + ".gz"});
            QVERIFY(gunzip.waitForFinished(10000));
            QCOMPARE(gunzip.readAllStandardOutput(), readFile(file)); // -k kept the file
        }
    }
    // No command ran that the script did not mean: no PWNED anywhere.
    for (const QString& found : filesBelow(dir.path()))
        QVERIFY2(QFileInfo(found).fileName() != "PWNED", qPrintable(found));
}

void TestExamples::mapinfoExampleIsTheHelpPageConversion()
{
    QTemporaryDir dir;
    const QString script = makeScript(
        ":/examples/mapinfo-tab2mif.vellisk", {"/srv/gis/roads.tab", "/srv/gis/rivers.tab"}, dir.path());
    QVERIFY(!script.isEmpty());
    QCOMPARE(readFile(script),
        QByteArray("!Workspace\r\n"
                   "!Version 500\r\n"
                   "!Charset WindowsLatin1\r\n"
                   "Set progressbars off\r\n"
                   "Open Table \"/srv/gis/roads.tab\" Interactive\r\n"
                   "Export \"roads\" Into \"/srv/gis/roads.MIF\" Type \"MIF\"\r\n"
                   "Open Table \"/srv/gis/rivers.tab\" Interactive\r\n"
                   "Export \"rivers\" Into \"/srv/gis/rivers.MIF\" Type \"MIF\"\r\n"
                   "Set progressbars on\r\n"));
}

void TestExamples::autocadExampleIsACommandScript()
{
    QTemporaryDir dir;
    const QString script = makeScript(
        ":/examples/autocad-dwg2dxf.vellisk", {"C:\\dwg\\plan 1.dwg", "/mnt/c/dwg/site.DWG"}, dir.path());
    QVERIFY(!script.isEmpty());
    QVERIFY(script.endsWith(".scr"));
    // Every prompt answered on the command line (FILEDIA 0); names in quotes, since a blank is Enter.
    QCOMPARE(readFile(script),
        QByteArray("FILEDIA 0\r\n"
                   "_.OPEN \"C:\\dwg\\plan 1.dwg\"\r\n"
                   "_.DXFOUT \"C:\\dwg\\plan 1.dxf\" _V R12 16\r\n"
                   "_.OPEN \"/mnt/c/dwg/site.DWG\"\r\n"
                   "_.DXFOUT \"/mnt/c/dwg/site.dxf\" _V R12 16\r\n"
                   "FILEDIA 1\r\n"));
}

QTEST_MAIN(TestExamples)
#include "tst_examples.moc"
