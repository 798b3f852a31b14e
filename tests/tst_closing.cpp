// Closing the window: a question only when something would be lost, and running work stopped first. And
// what Save File tells of the file layer's findings: a save that may not last, copies left by an earlier
// save, a name no file can have.

#include "BackgroundWork.h"
#include "Batch.h"
#include "FakeDialogs.h"
#include "OutputArea.h"
#include "SaveSteps.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using Unsaved = Dialogs::Unsaved;

// Drives a real TBatchFrm through its widgets and click handlers, with a FakeDialogs standing
// between it and the user. A test queues its answers in saveAnswers, confirmAnswers and
// fileAnswers before the step that raises the question, then reads back from shown what the window
// said. Qt Test runs init and cleanup around each data row, so a row starts with a new window, new
// queues and an empty folder. cleanup also fails a row that leaves an answer unused, which makes a
// question that never came as much a failure as a wrong one.
class TestClosing : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingToLoseClosesWithoutAQuestion_data();
    void nothingToLoseClosesWithoutAQuestion();
    void unsavedWorkIsAskedAbout_data();
    void unsavedWorkIsAskedAbout();
    void saveAnswerWritesTheScriptThenCloses();
    void saveThatIsRefusedKeepsTheWindowOpen();
    void structureIsSavedAsARecipeOnSave();
    void closeDuringBackgroundWorkStopsItFirst();
    void closeWhileTheProgressBoxShowsCloses_data();
    void closeWhileTheProgressBoxShowsCloses();

    void aSaveThatMayNotLastIsToldAfterwards();
    void copiesLeftByAnEarlierSaveAreAskedAbout_data();
    void copiesLeftByAnEarlierSaveAreAskedAbout();
    void aNameNoFileCanHaveIsRefusedOnLoad();

private:
    // A script made by Create File, never saved.
    void makeScript();
    void loadScript(const QByteArray& bytes);
    // QWidget::close() returns false when the window turns the close down, so the result tells
    // whether the question was answered with a way out.
    bool closes() { return m_frm->close(); }

    // One folder serves the whole run; init empties it, so files do not pass from one test to the
    // next.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeDialogs> m_dialogs;
    // Declared after m_dialogs so that it is destroyed first: the window works with that object by
    // reference.
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestClosing::init()
{
    // Each test starts with an empty folder.
    QDir(m_dir.path()).removeRecursively();
    // removeRecursively() takes the folder itself away too, so it has to be made again before a
    // test writes into it.
    QVERIFY(QDir().mkpath(m_dir.path()));
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
    m_frm->show();
}

void TestClosing::cleanup()
{
    // The window goes before the queues are checked, since a failing QVERIFY2 returns at once.
    // Destroying a widget sends no close event, so unsaved work raises no question here.
    m_frm.reset();
    QVERIFY2(m_dialogs->saveAnswers.isEmpty(), "a question was not asked");
    QVERIFY2(m_dialogs->confirmAnswers.isEmpty(), "a question was not asked");
    QVERIFY2(m_dialogs->fileAnswers.isEmpty(), "a file dialog was not run");
}

// Leaves two things unsaved, the script in the output area and the body typed to make it, so a
// later close has both to ask about. The one file name takes the place of %$! and the line ends in
// CR LF. A failing check here returns only from this helper, not from the test that called it.
void TestClosing::makeScript()
{
    m_frm->addFiles({"/srv/gis/roads.tab"});
    m_frm->txCorpo->setPlainText("Open Table \"%$!\"");
    m_frm->txBatch->setText(m_dir.filePath("made.txt"));
    m_frm->btCreaClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("Open Table \"/srv/gis/roads.tab\"\r\n"));
}

// Leaves txBatch naming loaded.txt, so a later save goes to that same file unless the test sets
// another name.
void TestClosing::loadScript(const QByteArray& bytes)
{
    const QString path = m_dir.filePath("loaded.txt");
    writeFile(path, bytes);
    m_frm->txBatch->setText(path);
    m_frm->btLoadClick();
    QCOMPARE(m_frm->txEdit->bytes(), bytes);
}

void TestClosing::nothingToLoseClosesWithoutAQuestion_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("a new window") << "new";
    QTest::newRow("a loaded script, untouched") << "loaded";
    QTest::newRow("a made script, saved") << "saved";
    QTest::newRow("an edit typed and taken back") << "undone";
}

void TestClosing::nothingToLoseClosesWithoutAQuestion()
{
    QFETCH(QString, state);
    if (state == "loaded" || state == "undone")
        loadScript("echo one\n");
    if (state == "undone") {
        m_frm->txEdit->setFocus();
        QTest::keyClicks(m_frm->txEdit, "x");
        // Shows that the keystroke did count as a change; without this the undo below would prove
        // nothing.
        QVERIFY(m_frm->document().unsaved());
        m_frm->txEdit->undo();
    }
    if (state == "saved") {
        // Saving the script settles only half of what makeScript leaves behind: the typed body
        // still raises a question, and its text must no longer mention the output area.
        makeScript();
        m_frm->btSaveClick();
        // What was typed on the Structure page is not a recipe's: it is let go as agreed.
        m_dialogs->saveAnswers = {Unsaved::Discard};
    }
    QVERIFY(closes());
    if (state == "saved")
        QCOMPARE(m_dialogs->shown.last().text, QString("The head, body and tail have changed since they were "
                                                        "last saved as a recipe.\nSave before closing?"));
    else
        QVERIFY(m_dialogs->shown.isEmpty());
}

void TestClosing::unsavedWorkIsAskedAbout_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    // Three kinds of work with two answers each give six rows. The answer travels as an int and is
    // cast back to Unsaved in the test.
    for (const char* work : {"made script", "edited load", "typed head"}) {
        QTest::addRow("%s, Cancel", work) << work << int(Unsaved::Cancel) << false;
        QTest::addRow("%s, Discard", work) << work << int(Unsaved::Discard) << true;
    }
}

void TestClosing::unsavedWorkIsAskedAbout()
{
    QFETCH(QString, work);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    // The message has one sentence for each thing that would be lost, then the question. A made
    // script brings both sentences, an edited load only the first, a typed head only the second.
    QString expected;
    if (work == "made script") {
        makeScript();
        expected = "The output area holds a script that has not been saved.\nThe head, body and tail have "
                   "changed since they were last saved as a recipe.\nSave before closing?";
    } else if (work == "edited load") {
        loadScript("echo one\n");
        m_frm->txEdit->setFocus();
        QTest::keyClicks(m_frm->txEdit, "x");
        expected = "The output area holds a script that has not been saved.\nSave before closing?";
    } else {
        m_frm->txTesta->setPlainText("Set progressbars off");
        expected = "The head, body and tail have changed since they were last saved as a recipe.\nSave "
                   "before closing?";
    }
    // A copy taken before the close, to show that neither answer alters the output area.
    const QByteArray before = m_frm->txEdit->bytes().toByteArray();
    m_dialogs->saveAnswers = {Unsaved(answer)};
    QCOMPARE(closes(), closed);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("save?"));
    QCOMPARE(m_dialogs->shown[0].text, expected);
    QCOMPARE(m_frm->isVisible(), !closed);
    QCOMPARE(m_frm->txEdit->bytes(), before);
}

void TestClosing::saveAnswerWritesTheScriptThenCloses()
{
    loadScript("echo one\n");
    m_frm->txEdit->setFocus();
    // The caret goes behind the final line feed, so the typed text becomes a second line. The
    // saved file then has the loaded LF between the lines and nothing after "echo two".
    QTest::keyClick(m_frm->txEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(m_frm->txEdit, "echo two");
    m_dialogs->saveAnswers = {Unsaved::Save};
    m_dialogs->confirmAnswers = {true}; // "File already exists, Overwrite ?"
    QVERIFY(closes());
    QCOMPARE(readFile(m_dir.filePath("loaded.txt")), QByteArray("echo one\necho two"));
}

void TestClosing::saveThatIsRefusedKeepsTheWindowOpen()
{
    makeScript();
    // With no file name the save cannot go ahead, so answering Save must not let the window close
    // and lose the script.
    m_frm->txBatch->clear();
    m_dialogs->saveAnswers = {Unsaved::Save};
    QVERIFY(!closes());
    QVERIFY(m_frm->isVisible());
    QCOMPARE(m_dialogs->shown.last().text, QString("Specify filename."));
    QVERIFY(m_frm->document().unsaved());
}

void TestClosing::structureIsSavedAsARecipeOnSave()
{
    m_frm->txCorpo->setPlainText("cp -- %$! /backup/");
    const QString recipe = m_dir.filePath("copy.vellisk");
    // Each close uses up one save answer and one file answer. The first gets nullopt, a cancelled
    // dialog, and must keep the window open with nothing written; the second gets a path, writes
    // the recipe and closes.
    m_dialogs->saveAnswers = {Unsaved::Save, Unsaved::Save};
    m_dialogs->fileAnswers = {std::nullopt, QStringList{recipe}}; // first the recipe dialog is cancelled
    QVERIFY(!closes());
    QVERIFY(!QFile::exists(recipe));
    QVERIFY(closes());
    QVERIFY(readFile(recipe).contains("cp -- %$! /backup/"));
}

void TestClosing::closeDuringBackgroundWorkStopsItFirst()
{
    QStringList names;
    // So many names keep the work running long enough for the 1 ms timer to catch it.
    for (int i = 0; i < 300'000; ++i)
        names << QStringLiteral("/srv/gis/region/sheet_%1.tab").arg(i);
    m_frm->addFiles(names);
    m_frm->txCorpo->setPlainText("Open Table \"%$!\" Interactive");
    m_frm->txBatch->setText(m_dir.filePath("all.wor"));
    loadScript("kept\n");
    // loadScript has pointed txBatch at loaded.txt, so the name for Create is set again.
    m_frm->txBatch->setText(m_dir.filePath("all.wor"));

    bool closedWhileRunning = false;
    QTimer closing;
    connect(&closing, &QTimer::timeout, this, [&] {
        if (backgroundWorkRunning() && !closedWhileRunning) {
            // Set before close() so that a further tick, even one during the close, does not ask a
            // second time.
            closedWhileRunning = true;
            QVERIFY(!m_frm->close()); // not yet: the work stops first
        }
    });
    closing.start(1);
    // Once the work has stopped, the close comes again and asks about the typed body.
    m_dialogs->saveAnswers = {Unsaved::Discard};
    // The timer fires inside this call, which handles events while the work runs; that is why the
    // flag can be checked as soon as it returns.
    m_frm->btCreaClick();
    QVERIFY(closedWhileRunning);
    QVERIFY(!backgroundWorkRunning());
    // A stopped Create leaves the earlier script in place, not a part of the new one.
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("kept\n"));
    // The repeated close comes through the event loop, so the test has to wait for it.
    QTRY_VERIFY(!m_frm->isVisible());
}

void TestClosing::closeWhileTheProgressBoxShowsCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close") << "close";
    QTest::newRow("Ctrl+Q in the box") << "Ctrl+Q";
}

// A Create of 3,000,000 lines, and a close while its progress box shows: the work stops, the question
// comes, and the window closes.
void TestClosing::closeWhileTheProgressBoxShowsCloses()
{
    QFETCH(QString, how);
    QStringList names;
    for (int i = 0; i < 300'000; ++i)
        names << QStringLiteral("/srv/gis/region/sheet_%1.tab").arg(i);
    m_frm->addFiles(names);
    m_frm->txCorpo->setPlainText(QStringLiteral("Open Table \"%$!\" Interactive\n").repeated(10));
    m_frm->txBatch->setText(m_dir.filePath("all.wor"));

    bool closedWhileShown = false;
    QTimer closing;
    connect(&closing, &QTimer::timeout, this, [&] {
        // Looked up afresh on each tick by its object name, as the box may not exist yet or may
        // not be visible.
        auto* box = m_frm->findChild<QProgressDialog*>("progress");
        if (closedWhileShown || !box || !box->isVisible())
            return;
        closedWhileShown = true;
        if (how == "close")
            m_frm->close();
        else
            QTest::keyClick(box, Qt::Key_Q, Qt::ControlModifier);
    });
    closing.start(5);
    m_dialogs->saveAnswers = {Unsaved::Discard}; // the typed body
    // No delay, so the box shows at once. The setting is not part of the window and would outlast
    // this test, hence the 500 put in after the Create.
    setProgressDelay(0);
    m_frm->btCreaClick();
    setProgressDelay(500);
    QVERIFY(closedWhileShown);
    QVERIFY(!backgroundWorkRunning());
    QVERIFY(m_frm->txEdit->isEmpty());
    QTRY_VERIFY(!m_frm->isVisible());
    // One question in all: the close that stopped the work and the one that followed it do not
    // each ask.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("save?"));
}

void TestClosing::aSaveThatMayNotLastIsToldAfterwards()
{
    makeScript();
    // The hook is called with a step and returns an error number, 0 meaning no fault. Here only
    // SyncFolder fails, with EIO.
    scriptfile::detail::injectedFault
        = [](scriptfile::detail::Step step) { return step == scriptfile::detail::Step::SyncFolder ? EIO : 0; };
    m_frm->btSaveClick();
    // Cleared before the first check, because a failing check returns and the hook would then stay
    // set for later tests.
    scriptfile::detail::injectedFault = nullptr;
    QCOMPARE(readFile(m_dir.filePath("made.txt")), QByteArray("Open Table \"/srv/gis/roads.tab\"\r\n"));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("warning"));
    QVERIFY2(m_dialogs->shown[0].text.contains("power"), qPrintable(m_dialogs->shown[0].text));
    // The bytes are in the file, so the document counts as saved and the user gets a warning, not
    // an error.
    QVERIFY(!m_frm->document().unsaved());
}

void TestClosing::copiesLeftByAnEarlierSaveAreAskedAbout_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::newRow("Yes saves") << true;
    QTest::newRow("No leaves the file") << false;
}

void TestClosing::copiesLeftByAnEarlierSaveAreAskedAbout()
{
    QFETCH(bool, goOn);
    const QString path = m_dir.filePath("made.txt");
    writeFile(path, "old\n");
    // The copy lies beside the file: a dot, the file's name, then .vellisk-old, so made.txt gives
    // .made.txt.vellisk-old.
    const QString copy = m_dir.filePath(".made.txt.vellisk-old");
    writeFile(copy, "older\n");
    makeScript();
    m_dialogs->confirmAnswers = {true, goOn}; // "File already exists", then the copy
    m_dialogs->saveAnswers = {Unsaved::Discard}; // on closing, the typed body
    m_frm->btSaveClick();
    // Counted before any close, so the two are the overwrite question and the one that names the
    // copy.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QVERIFY2(m_dialogs->shown[1].text.contains(copy), qPrintable(m_dialogs->shown[1].text));
    QCOMPARE(readFile(path), goOn ? QByteArray("Open Table \"/srv/gis/roads.tab\"\r\n") : QByteArray("old\n"));
    QCOMPARE(readFile(copy), QByteArray("older\n")); // the user's to look at and remove
    // After No the test does not close the window, so the queued Discard must be cleared or
    // cleanup would report it as unused.
    if (goOn)
        QVERIFY(closes()); // the script was saved: only the body is asked about
    else
        m_dialogs->saveAnswers.clear();
}

void TestClosing::aNameNoFileCanHaveIsRefusedOnLoad()
{
    m_frm->txBatch->setText(m_dir.filePath(QString::fromUtf8("caf\xEF\xBF\xBD.txt"))); // U+FFFD: bytes lost
    m_frm->btLoadClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QVERIFY2(m_dialogs->shown[0].text.startsWith("Cannot open file"), qPrintable(m_dialogs->shown[0].text));
    QVERIFY(m_frm->txEdit->isEmpty());
}

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
