// Scripts made over files with hostile names, run by bash in a temporary folder: each command reaches
// exactly the files it names, and nothing a name holds runs as a command.
#include "EngineReference.h"
#include "ScriptEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using engine::NameQuoting;

Q_DECLARE_METATYPE(engine::NameQuoting)

namespace {

// Names holding "%", "$" or "!", which once went into the script changed.
const QStringList WildcardNames{"wow!.txt", "!!.txt", "a$b!c%d.txt", "dir!y/g.txt", "dir$x/f.txt"};
// Names that a shell takes apart when they are not quoted for it.
const QStringList ShellNames{"it's.txt", R"(say "hi".txt)", "$(touch PWNED).txt", "back`touch TICK`.txt",
    R"(back\slash.txt)", "star*.txt", "two  spaces .txt", "-leading.txt", "tab\there.txt", "'.txt"};
// Files the commands must leave alone: what a name changed or taken apart would reach instead.
const QStringList Decoys{"wow.txt.txt", ".txt.txt.txt", "a$b.txtc%d.txt", "starX.txt", "PWNED"};

// Every file below `root`, by its path from there, with its bytes.
QMap<QString, QByteArray> treeOf(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        tree.insert(QDir(root).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return tree;
}

} // namespace

class TestShellRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsReachExactlyTheNamedFiles_data();
    void commandsReachExactlyTheNamedFiles();
};

void TestShellRun::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("no bash");
}

void TestShellRun::commandsReachExactlyTheNamedFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("body");
    QTest::addColumn<NameQuoting>("quoting");
    QTest::newRow("quoted for sh") << WildcardNames + ShellNames << "cp -- %$! %$!.bak" << NameQuoting::ForSh;
    QTest::newRow("as they are, in single quotes")
        << WildcardNames << "cp -- '%$!' '%$!.bak'" << NameQuoting::AsTheyAre;
    // A "$" in a name would be expanded inside double quotes: Create File warns of those names.
    QTest::newRow("as they are, in double quotes") << QStringList{"wow!.txt", "!!.txt", "dir!y/g.txt",
        "a!c%d.txt"} << R"(cp -- "%$!" "%$!.bak")" << NameQuoting::AsTheyAre;
    QTest::newRow("quoted for sh, parts apart")
        << WildcardNames + ShellNames << "cp -- %$! %$.bak!" << NameQuoting::ForSh;
}

void TestShellRun::commandsReachExactlyTheNamedFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QString, body);
    QFETCH(NameQuoting, quoting);
    QTemporaryDir dir;
    const QString root = dir.filePath("files");
    QMap<QString, QByteArray> before;
    std::vector<std::string> files;
    for (const QString& name : names + Decoys) {
        const QString path = root + u'/' + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = "bytes of " + name.toUtf8() + '\n';
        file.write(bytes);
        before.insert(name, bytes);
        if (names.contains(name))
            files.push_back(QFile::encodeName(path).toStdString());
    }
    const std::string script = engine::BuildScriptText("run.sh", files, {"set -eu"}, {body.toStdString()},
        {"echo done"}, "\n", engine::PathStyle::Posix, quoting);
    QFile scriptFile(dir.filePath("run.sh"));
    QVERIFY(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(script.data(), qint64(script.size()));
    scriptFile.close();

    QProcess bash;
    bash.setWorkingDirectory(root); // where "touch PWNED" would leave its file
    bash.start(QStringLiteral("bash"), {scriptFile.fileName()});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.readAllStandardError(), QByteArray());
    QCOMPARE(bash.readAllStandardOutput(), QByteArray("done\n"));
    QCOMPARE(bash.exitCode(), 0);

    QMap<QString, QByteArray> expected = before;
    for (const QString& name : names) {
        // "%$!.bak" copies to name.bak; "%$.bak!" to the bare name, ".bak", then the extension.
        const QString bak = QStringLiteral(".bak");
        const QString copy
            = body.endsWith(u'!') ? QString(name).insert(name.lastIndexOf(u'.'), bak) : name + bak;
        expected.insert(copy, before[name]);
    }
    QCOMPARE(treeOf(root), expected);
}

QTEST_APPLESS_MAIN(TestShellRun)
#include "tst_shellrun.moc"
