// How names go into the body, through the window: the "Names in the body" choice, the warning about
// names that break a double-quoted string, LF breaks for shell scripts, and a made script run by bash.
#include "Batch.h"
#include "EngineReference.h"
#include "FakeDialogs.h"
#include "OutputArea.h"
#include "ScriptEngine.h"
#include "StdLines.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

// Works through the window as a user would: a test sets fields and presses a button, then looks at
// the text made in txEdit and at the boxes m_dialogs recorded. init() and cleanup() run around
// each row of test data, so neither files nor boxes carry over to the next.
class TestNames : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void choiceSitsUnderTheBody();
    void createFileWarnsOfNamesThatBreakQuotes_data();
    void createFileWarnsOfNamesThatBreakQuotes();
    void shellScriptsStartWithLf_data();
    void shellScriptsStartWithLf();
    void madeScriptRunsUnderBash();
    void createFileWarnsByContext_data();
    void createFileWarnsByContext();
    void namesChoiceFollowsTheOutputNameUntilChosen();
    void wildcardsShowInTheirOwnColour_data();
    void wildcardsShowInTheirOwnColour();

private:
    void createFile(const QString& outputName, const QStringList& files, const QString& body, int names);

    // Declared before the window, which goes on using it: members are destroyed in reverse order,
    // so the window goes first. cleanup() keeps the same order.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestNames::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
    m_frm->show();
    QApplication::setActiveWindow(m_frm.get());
    QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
}

void TestNames::cleanup()
{
    m_frm.reset();
    m_dialogs.reset();
}

void TestNames::createFile(
    const QString& outputName, const QStringList& files, const QString& body, int names)
{
    m_frm->addFiles(files);
    m_frm->txBatch->setText(outputName);
    m_frm->txCorpo->setPlainText(body);
    // Set after the output name, because the choice can follow the name's extension, as
    // namesChoiceFollowsTheOutputNameUntilChosen() shows. The index passed in is then the one in
    // force when Create File is pressed.
    m_frm->cbNames->setCurrentIndex(names);
    m_frm->btCreaClick();
}

void TestNames::choiceSitsUnderTheBody()
{
    m_frm->Pagine->setCurrentWidget(m_frm->Pag1);
    QComboBox* names = m_frm->cbNames;
    QVERIFY(m_frm->Pag1->isAncestorOf(names));
    QCOMPARE(names->count(), 3);
    QCOMPARE(names->itemText(0), QStringLiteral("as they are"));
    QCOMPARE(names->itemText(1), QStringLiteral("quoted for sh"));
    QCOMPARE(names->itemText(2), QStringLiteral("quoted for cmd"));
    QCOMPARE(m_frm->cbWildcards->itemText(0), QStringLiteral("% $ !"));
    QCOMPARE(m_frm->cbWildcards->itemText(1), QStringLiteral("{} {.} {/}"));
    QCOMPARE(m_frm->Label10->buddy(), m_frm->cbWildcards);
    QCOMPARE(names->currentIndex(), 0);
    QCOMPARE(m_frm->Label9->text(), QStringLiteral("Names in the body:"));
    QCOMPARE(m_frm->Label9->buddy(), names);
    // Gives the top edge in the coordinates of Pag1, so widgets with different parents can be
    // compared. The choice must start below the end of the body and finish above the tail.
    const auto top = [&](QWidget* w) { return w->mapTo(m_frm->Pag1, QPoint(0, 0)).y(); };
    QVERIFY(top(names) >= top(m_frm->txCorpo) + m_frm->txCorpo->height());
    QVERIFY(top(names) + names->height() <= top(m_frm->txCoda));
    // It fits at the smallest size, and stays in reach.
    m_frm->resize(m_frm->minimumSizeHint());
    QApplication::processEvents();
    QVERIFY(names->isVisible());
    QVERIFY(names->height() > 0 && m_frm->Label9->height() > 0);
}

void TestNames::createFileWarnsOfNamesThatBreakQuotes_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<int>("names");
    QTest::addColumn<QStringList>("named");

    // Six names break a double-quoted string in a shell script: the box names five.
    QTest::newRow("LF script") << "x.sh" << 0
                               << QStringList{R"(/a/"q".tab)", "/a/$x.tab", "/a/`id`.tab", R"(/a/b\c.tab)",
                                      "/a/$(rm).tab"};
    // Inside double quotes a shell still acts on $, ` and \, so those names are warned of for
    // x.sh; for x.bat the double quote itself is what remains.
    QTest::newRow("CR LF script: only the quote") << "x.bat" << 0 << QStringList{R"(/a/"q".tab)"};
    QTest::newRow("quoted for sh: no box") << "x.sh" << 1 << QStringList();
}

void TestNames::createFileWarnsOfNamesThatBreakQuotes()
{
    QFETCH(QString, outputName);
    QFETCH(int, names);
    QFETCH(QStringList, named);
    // Seven files: one harmless and six that break the string in a shell script. For x.sh the last
    // of the six must not be named, since the box stops at five.
    createFile(outputName,
        {"/a/plain.tab", R"(/a/"q".tab)", "/a/$x.tab", "/a/`id`.tab", R"(/a/b\c.tab)", "/a/$(rm).tab",
            "/a/$six.tab"},
        "cp \"%$!\" /out/", names);
    if (named.isEmpty()) {
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        const FakeDialogs::Shown& box = m_dialogs->shown.first();
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QVERIFY(!box.beepFirst);
        QVERIFY2(box.text.contains(u'\n' + named.join(u'\n') + u'\n'), qPrintable(box.text));
        QVERIFY(!box.text.contains(QStringLiteral("plain")) && !box.text.contains(QStringLiteral("six")));
    }
    // The script is made all the same, for every file.
    QCOMPARE(m_frm->txEdit->bytes().count("cp "), 7);
}

// The window starts with CR LF, which run.txt keeps. run.shx shows that the whole extension is
// compared, not its beginning.
void TestNames::shellScriptsStartWithLf_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow(".sh") << "/o/run.sh" << QByteArray("echo /a/b.c\n");
    QTest::newRow(".bash") << "run.bash" << QByteArray("echo /a/b.c\n");
    QTest::newRow(".txt keeps the choice") << "run.txt" << QByteArray("echo /a/b.c\r\n");
    QTest::newRow(".shx") << "run.shx" << QByteArray("echo /a/b.c\r\n");
}

void TestNames::shellScriptsStartWithLf()
{
    QFETCH(QString, outputName);
    QFETCH(QByteArray, expected);
    createFile(outputName, {"/a/b.c"}, "echo %$!", 0);
    QCOMPARE(m_frm->txEdit->bytes(), expected);
    // The box for line breaks must agree with the bytes. Text ending in CR LF also ends in LF, so
    // it takes both tests together to tell LF alone.
    QCOMPARE(m_frm->cbLineBreaks->currentText().startsWith(u"LF"),
        expected.endsWith("\n") && !expected.endsWith("\r\n"));
}

void TestNames::madeScriptRunsUnderBash()
{
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        QSKIP("no bash");
    QTemporaryDir dir;
    // Names with characters of the shell and of the wildcards. The last one holds $, ! and %,
    // which must not be replaced a second time once the name is in the line. The files contain
    // their own names, so a copy can be matched to its source.
    const QStringList names{"it's.tab", "$(touch PWNED).tab", "wow!.tab", "a$b!c%d.tab"};
    QStringList files;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        files << file.fileName();
    }
    const QString script = dir.filePath("copy.sh");
    // With -e bash stops at the first cp that fails, so exit code 0 below stands for all four.
    m_frm->txTesta->setPlainText("set -eu");
    // The second argument puts .copy between name and extension, as ! brings its own dot: it's.tab
    // gives it's.copy.tab.
    createFile(script, files, "cp -- %$! %$.copy!", 1);
    QVERIFY(m_dialogs->shown.isEmpty());
    // What the window made is what the engine makes.
    const std::string expected = engine::BuildScriptText(script.toStdString(), toStd(files), {"set -eu"},
        {"cp -- %$! %$.copy!"}, {}, "\n", engine::NativePathStyle, engine::NameQuoting::ForSh);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray::fromStdString(expected));

    QFile out(script);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(m_frm->txEdit->bytes().toByteArray());
    out.close();
    QProcess bash;
    // The working folder is the one listed at the end, so a file made by running $(touch PWNED)
    // would land in it and be found.
    bash.setWorkingDirectory(dir.path());
    bash.start(QStringLiteral("bash"), {script});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.exitCode(), 0);
    QStringList expectedEntries = names;
    for (const QString& name : names) {
        QString copy = name;
        copy.insert(name.lastIndexOf(u'.'), QStringLiteral(".copy"));
        QFile made(dir.filePath(copy));
        QVERIFY2(made.open(QIODevice::ReadOnly), qPrintable(copy));
        QCOMPARE(made.readAll(), name.toUtf8());
        expectedEntries << copy;
    }
    expectedEntries << "copy.sh";
    expectedEntries.sort();
    // The whole listing is compared, not just the copies: four files, four copies and the script,
    // and nothing more. Both sides are sorted by name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedEntries);

    // For the lead's eyes: the Structure page with the choice, as the user saw it.
    if (!qEnvironmentVariableIsEmpty("VELLISK_SHOT")) {
        m_frm->Pagine->setCurrentWidget(m_frm->Pag1);
        m_frm->resize(900, 700);
        QApplication::processEvents();
        m_frm->grab().save(qEnvironmentVariable("VELLISK_SHOT"));
    }
}

// Each string in inTheBox must occur in the text of the box, and an empty script means that the
// bytes are not compared.
void TestNames::createFileWarnsByContext_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<int>("names");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("inTheBox"); // empty: no box
    QTest::addColumn<QByteArray>("script");
    const QStringList files{"/a/plain.tab", "/a/semi;touch X.tab", "/a/sp  ace.tab", R"(/a/"q".tab)"};
    // Unquoted, a blank or ; splits the name and the shell takes double quotes away, so three of
    // the four names are listed, one after the other.
    QTest::newRow("as they are, unquoted in a shell script: blanks and ;")
        << "x.sh" << 0 << "touch -- %$!.seen"
        << QStringList{"not reach the command as the one word", "/a/semi;touch X.tab\n/a/sp  ace.tab\n/a/\"q\".tab"}
        << QByteArray();
    // The quote opens in the second line of the body and is not closed; lines of the body are
    // counted from 1.
    QTest::newRow("quoted for sh, a quote left open names its line")
        << "x.sh" << 1 << "echo ok\necho \"%$!" << QStringList{"line 2: "} << QByteArray();
    // A double quote cannot stand inside the double quotes used for cmd, so the script has three
    // lines for four files.
    QTest::newRow("quoted for cmd leaves out a name holding a quote")
        << "x.bat" << 2 << "copy %$! D:\\out"
        << QStringList{"1 file was left out of the script", "/a/\"q\".tab"}
        << QByteArray("copy \"/a/plain.tab\" D:\\out\r\ncopy \"/a/semi;touch X.tab\" D:\\out\r\n"
                      "copy \"/a/sp  ace.tab\" D:\\out\r\n");
    // Between double quotes already in the body the name gets no quotes of its own, just escapes:
    // /a/"q".tab becomes /a/\"q\".tab, while blanks and ; stay as they are.
    QTest::newRow("quoted for sh, in double quotes: no box")
        << "x.sh" << 1 << "touch -- \"%$!.seen\"" << QStringList{}
        << QByteArray("touch -- \"/a/plain.tab.seen\"\ntouch -- \"/a/semi;touch X.tab.seen\"\n"
                      "touch -- \"/a/sp  ace.tab.seen\"\ntouch -- \"/a/\\\"q\\\".tab.seen\"\n");
}

// Create File warns of what would not reach the commands as meant, by where each wildcard stands.
void TestNames::createFileWarnsByContext()
{
    QFETCH(QString, outputName);
    QFETCH(int, names);
    QFETCH(QString, body);
    QFETCH(QStringList, inTheBox);
    QFETCH(QByteArray, script);
    createFile(outputName, {"/a/plain.tab", "/a/semi;touch X.tab", "/a/sp  ace.tab", R"(/a/"q".tab)"}, body,
        names);
    if (inTheBox.isEmpty()) {
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("warning"));
        for (const QString& part : inTheBox)
            QVERIFY2(m_dialogs->shown[0].text.contains(part), qPrintable(m_dialogs->shown[0].text));
    }
    if (!script.isEmpty())
        QCOMPARE(m_frm->txEdit->bytes().toByteArray(), script);
}

// A new set-up takes "quoted for sh" for a shell script and "quoted for cmd" for a batch file as the name
// is typed, until the user (or a recipe) chooses.
void TestNames::namesChoiceFollowsTheOutputNameUntilChosen()
{
    const auto typeName = [&](const QString& name) {
        m_frm->txBatch->clear();
        // Sends the name key by key, as a user does. setText() does not emit textEdited, so it
        // would not stand for typing.
        QTest::keyClicks(m_frm->txBatch, name);
        return m_frm->cbNames->currentText();
    };
    QCOMPARE(typeName("run.sh"), QStringLiteral("quoted for sh"));
    QCOMPARE(typeName("run.bat"), QStringLiteral("quoted for cmd"));
    QCOMPARE(typeName("tab2mif.wor"), QStringLiteral("as they are"));
    QCOMPARE(typeName("run.bash"), QStringLiteral("quoted for sh"));
    // Chosen by the user: it stays.
    m_frm->cbNames->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit m_frm->cbNames->activated(0);
    QCOMPARE(typeName("run.cmd"), QStringLiteral("as they are"));
}

void TestNames::wildcardsShowInTheirOwnColour_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("marked"); // the characters shown as wildcards
    // In this style the $ counts wherever it stands: three marks from %$!, one from $HOME and one
    // from ${x}. With braces, ${x} and {a,b} stay unmarked.
    QTest::newRow("% $ !: the $ of $HOME and ${x} too") << 0 << "%$!$$";
    QTest::newRow("{} {.} {/}") << 1 << "{}{.}{//}{#}";
}

void TestNames::wildcardsShowInTheirOwnColour()
{
    QFETCH(int, style);
    QFETCH(QString, marked);
    m_frm->cbWildcards->setCurrentIndex(style);
    const QString line = QStringLiteral("cp %$! {} {.} {//} {#} \"$HOME\" ${x} {a,b}");
    m_frm->txCorpo->setPlainText(line);
    QApplication::processEvents();
    QString seen;
    // The colours are read from the block's layout, where a syntax highlighter puts its formats
    // without changing the document. The marked pieces are joined in order, so the test tells
    // which characters are marked and not in what colour.
    for (const QTextLayout::FormatRange& range : m_frm->txCorpo->document()->firstBlock().layout()->formats())
        seen += line.mid(range.start, range.length);
    QCOMPARE(seen, marked);
}

QTEST_MAIN(TestNames)
#include "tst_names.moc"
