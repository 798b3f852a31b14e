/*
 * Drives the main window with keys, clicks and calls to its handlers, then checks the output area,
 * the file list, the focus and the boxes shown. The window gets a FakeDialogs in place of real
 * dialogs: a test queues the answers before the action that will ask for them, and afterwards
 * reads what was shown. Work done in the background is awaited with the QTRY macros where the
 * action can return before it ends. Tests that need the progress box lower its delay first and set
 * it back afterwards.
 */
#include "AreaBytes.h"
#include "AreaText.h"
#include "BackgroundWork.h"
#include "Batch.h"
#include "FakeDialogs.h"
#include "FileDecoding.h"
#include "FileListView.h"
#include "FindBar.h"
#include "OutputArea.h"
#include "ProgressBox.h"
#include "Sostituisci.h"
#include "TestFiles.h"
#include "TextArea.h"
#include "WorkerThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QStringListModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Answers the Replace dialog with these texts and OK, or with Cancel.
std::function<bool(QDialog&)> replaceAnswer(const QString& search, const QString& replacement, bool ok = true)
{
    // Everything is captured by value, because the function runs later, when the Replace dialog
    // opens, and the caller's strings may be gone by then. The cast is unchecked, so this answer
    // must be queued for that dialog alone. The texts are typed in even when `ok` is false, which
    // the test of the kept texts relies on.
    return [=](QDialog& dialog) {
        auto& frm = static_cast<TSostituisciFrm&>(dialog);
        frm.txCerca->setText(search);
        frm.txCambia->setText(replacement);
        return ok;
    };
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before, and cleanup after, each test function and each row of its data,
    // so a test always starts with a new window, an empty list and no queued answers. A slot whose
    // name ends in _data supplies the rows for the test of the same name.
    void init();
    void cleanup();

    void startsOnTheHelpPageWithEverythingEmpty();
    void addFilesAppendsWhatTheDialogChose();
    void deleteKeyRemovesTheSelectedEntry_data();
    void deleteKeyRemovesTheSelectedEntry();
    void removeAllEmptiesTheList();
    void escapeClicksNoButton();
    void droppedLocalFilesAreAdded();
    void createRefusesWithoutNameOrFiles_data();
    void createRefusesWithoutNameOrFiles();
    void createFillsTheOutputAreaWithTheScript();
    void createReplacesEarlierOutput();
    void replaceCountsChangedLines();
    void replaceCancelledChangesNothing();
    void replaceDialogKeepsItsTexts();
    void replaceIsOneUndoStep_data();
    void replaceIsOneUndoStep();
    void createAndLoadAreOneUndoStepEach();
    void undoAndRedoGoThroughWholeTextsAndEdits();
    void createCancelledLeavesTheAreaAsItWas();
    void createLargerThanTheAreaTakesIsRefused();
    void largeTextGoesInWholeAndUndoesInOneStep();
    void replaceCancelledLeavesTheAreaAsItWas();
    void linesTooLongForTheAreaAreRefused_data();
    void linesTooLongForTheAreaAreRefused();
    void helpTextIsComplete();
    void helpTextCannotBeEdited();
    void ctrlTabTurnsPagesFromEveryControl_data();
    void ctrlTabTurnsPagesFromEveryControl();
    void textAreasTabOnAndTypeLineBreaks();
    void outputPageTabOrder();
    void realBoxesOpenAndAnswer();
    void replaceDialogKeysAndFocus();
    void windowFitsSmallAndScaledScreens();
    void enterPressesTheFocusedButton();
    void lineBreaksPastedIntoReplaceFieldsBecomeSpaces();
    void backgroundFailuresChangeNothing_data();
    void backgroundFailuresChangeNothing();
    void focusComesBackAfterBackgroundWork_data();
    void focusComesBackAfterBackgroundWork();
    void runningWorkIsCancelledFromOutside();
    void jobWhoseOwnerWentAwayCallsNothing();

    void titleAndStatusNameTheScript_data();
    void titleAndStatusNameTheScript();
    void modifiedMarkFollowsEditsAndSaves();
    void fileCountFollowsTheList();
    void listChangesUndoAndRedo_data();
    void listChangesUndoAndRedo();
    void findBarFindsOnTheRightLine_data();
    void findBarFindsOnTheRightLine();
    void findBarKeys();
    void controlGGoesToALine();
    void createKeys_data();
    void createKeys();
    void accessKeysClickTheirButtons_data();
    void accessKeysClickTheirButtons();
    void accessKeysAreOnePerPage();

private:
    // Replaces what the text area held and sends no key events, so it tests no typing; tests of
    // the keys use QTest::keyClicks instead.
    void typeIn(QPlainTextEdit* area, const QString& text) { area->setPlainText(text); }
    void showPage(QWidget* page) { m_frm->Pagine->setCurrentWidget(page); }
    // Lists `count` files, enough to make Create File take a while, and a body for them.
    void listManyFiles(int count)
    {
        // The names go in with a single addFiles call, after whatever is already listed. Nothing
        // is created on disk, since Create File is tested here with names alone. Tests that need a
        // body set txCorpo themselves.
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("/srv/gis/region/sheet_%1.tab").arg(i);
        m_frm->addFiles(names);
    }
    // Starts one of the actions that work in the background, as the user does.
    void startAction(const QString& action, const QString& folder);

    // The window is given a reference to these dialogs, so they must outlive it. Members are
    // destroyed in reverse order, which keeps that true even without cleanup.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestBatch::init()
{
    // The dialogs come first because the window's constructor takes them. The wait for activation
    // matters to the tests that compare QApplication::focusWidget(), which is null while no window
    // of the program is active.
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
    m_frm->show();
    QApplication::setActiveWindow(m_frm.get());
    QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
}

void TestBatch::cleanup()
{
    // The window goes before the dialogs it refers to.
    m_frm.reset();
    m_dialogs.reset();
}

void TestBatch::startsOnTheHelpPageWithEverythingEmpty()
{
    QTabWidget* pages = m_frm->findChild<QTabWidget*>("Pagine");
    QVERIFY(pages);
    QCOMPARE(pages->count(), 4);
    const QStringList titles{"Files", "Structure", "Output", "Help"};
    // The tabs are not in the order of the pages' names: Pag2 is the first tab and Pag1 the
    // second. Code that goes by index, as the Ctrl+Tab test does, has to count tabs and not names.
    const QStringList names{"Pag2", "Pag1", "Pag3", "Pag4"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(pages->tabText(i), titles[i]);
        QCOMPARE(pages->widget(i)->objectName(), names[i]);
    }
    QCOMPARE(pages->currentWidget(), m_frm->Pag4);
    QCOMPARE(m_frm->windowTitle(), QString("Vellisk"));
    QCOMPARE(QApplication::focusWidget(), pages->tabBar());

    for (const char* name : {"txTesta", "txCorpo", "txCoda"})
        QVERIFY2(m_frm->findChild<QPlainTextEdit*>(name)->document()->isEmpty(), name);
    QVERIFY(m_frm->findChild<OutputArea*>("txEdit")->isEmpty());
    QVERIFY(m_frm->findChild<QLineEdit*>("txBatch")->text().isEmpty());
    QVERIFY(m_frm->files().isEmpty());

    const QList<std::pair<const char*, const char*>> captions = {{"btAggiungi", "Add Files"},
        {"btDelAll", "Remove All"}, {"btScr", "Browse..."}, {"btLoad", "Load File"}, {"btChange", "Replace"},
        {"btCrea", "Create File"}, {"btSave", "Save File"}};
    // The ampersand that marks an access key is taken out before comparing, so a letter can be
    // moved without touching this list. The keys have tests of their own further down.
    for (const auto& [name, caption] : captions)
        QCOMPARE(m_frm->findChild<QPushButton*>(name)->text().remove(u'&'), QString(caption));
    const QList<std::pair<const char*, const char*>> labels = {{"Label1", "Head:"}, {"Label2", "Body:"},
        {"Label3", "Tail:"}, {"Label4", "List Files:"}, {"Label5", "File Name:"}, {"Label6", "Vellisk HELP"}};
    for (const auto& [name, caption] : labels)
        QCOMPARE(m_frm->findChild<QLabel*>(name)->text(), QString(caption));

    // Every control is inside the window at its design size.
    for (QWidget* page : {m_frm->Pag1, m_frm->Pag2, m_frm->Pag3, m_frm->Pag4}) {
        // A page is made current before it is measured, because the layout of a page that has not
        // been shown need not have been applied yet.
        showPage(page);
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A child's position is relative to its parent, so its corner is mapped to the
            // window's coordinates before it is held against the window's rectangle.
            const QRect inWindow(child->mapTo(m_frm.get(), QPoint(0, 0)), child->size());
            QVERIFY2(m_frm->rect().contains(inWindow), qPrintable(child->objectName()));
        }
    }
    QVERIFY(m_frm->elFile->width() >= 862 && m_frm->elFile->height() >= 518);
    QVERIFY(m_frm->txEdit->width() >= 861 && m_frm->txEdit->height() >= 484);
}

void TestBatch::addFilesAppendsWhatTheDialogChose()
{
    // One answer for each time the dialog opens, in order; std::nullopt is a cancelled dialog. The
    // third answer repeats /gis/a.tab on purpose: the list keeps a name added twice.
    m_dialogs->fileAnswers
        = {QStringList{"/gis/a.tab", "/gis/b.tab"}, std::nullopt, QStringList{"/gis/a.tab"}};
    m_frm->btAggiungiClick();
    m_frm->btAggiungiClick(); // cancelled
    QCOMPARE(m_frm->files(), (QStringList{"/gis/a.tab", "/gis/b.tab"}));
    m_frm->btAggiungiClick();
    QCOMPARE(m_frm->files(), (QStringList{"/gis/a.tab", "/gis/b.tab", "/gis/a.tab"}));

    // The cancelled dialog counts too: three were opened, though only two added files.
    QCOMPARE(m_dialogs->fileDialogsRun.size(), 3);
    const FakeDialogs::FileDialogSeen dialog = m_dialogs->fileDialogsRun[0];
    QCOMPARE(dialog.name, QString("elFileDlg"));
    QCOMPARE(dialog.title, QString("Select files to process:"));
    QCOMPARE(dialog.mode, QFileDialog::ExistingFiles);
    QVERIFY(dialog.fixedSize); // not resizable
    QCOMPARE(dialog.filters, (QStringList{"Mapinfo (*.tab)", "AutoCAD (*.dwg)", "All files (*)"}));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::deleteKeyRemovesTheSelectedEntry_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("selected") << 1 << int(Qt::NoModifier) << QStringList{"/a", "/c"};
    QTest::newRow("with shift and ctrl")
        << 0 << int(Qt::ShiftModifier | Qt::ControlModifier) << QStringList{"/b", "/c"};
    QTest::newRow("nothing selected") << -1 << int(Qt::NoModifier) << QStringList{"/a", "/b", "/c"};
}

void TestBatch::deleteKeyRemovesTheSelectedEntry()
{
    QFETCH(int, selected);
    QFETCH(int, modifiers);
    QFETCH(QStringList, expected);
    m_frm->addFiles({"/a", "/b", "/c"});
    showPage(m_frm->Pag2);
    m_frm->elFile->setFocus();
    // Starts from no selection, so that the row with -1 really has nothing to delete; the other
    // rows then choose their entry.
    m_frm->elFile->clearSelection();
    if (selected >= 0)
        m_frm->elFile->setCurrentIndex(m_frm->elFile->model()->index(selected, 0));
    QTest::keyClick(m_frm->elFile, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_frm->files(), expected);
}

void TestBatch::removeAllEmptiesTheList()
{
    m_frm->addFiles({"/a", "/b"});
    showPage(m_frm->Pag2);
    QTest::mouseClick(m_frm->btDelAll, Qt::LeftButton);
    QVERIFY(m_frm->files().isEmpty());
    // The list is emptied without a question; undo in the list is the way back.
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::escapeClicksNoButton()
{
    m_frm->addFiles({"/a", "/b"});
    showPage(m_frm->Pag2);
    m_frm->elFile->setFocus();
    QTest::keyClick(m_frm->elFile, Qt::Key_Escape);
    QCOMPARE(m_frm->files().size(), 2);

    showPage(m_frm->Pag3);
    // With a name and a text in place the page is in a state where its buttons have something to
    // act on, so an Escape that clicked one could show as a box or as a changed area.
    m_frm->txBatch->setText("/nowhere/x.wor");
    setAreaBytes(*m_frm->txEdit, "kept");
    for (QWidget* control : {static_cast<QWidget*>(m_frm->txBatch), static_cast<QWidget*>(m_frm->btSave)}) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
    }
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("kept"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::droppedLocalFilesAreAdded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("roads.tab");
    // Only creates an empty file: the temporary QFile closes it again at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QList<QUrl> urls{QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.path()),
        QUrl("https://example.org/x.tab"), QUrl::fromLocalFile("/gis/not-yet.dwg")};
    // Of the four, the existing file and the file that does not exist yet are kept. The folder is
    // left to be read separately, and the web address is dropped because it is not a local file.
    QCOMPARE(FileListView::droppedFiles(urls), (QStringList{file, "/gis/not-yet.dwg"}));

    showPage(m_frm->Pag2);
    QMimeData mime;
    mime.setUrls(urls);
    // Item views take drags on their viewport, so both events are sent there and the point is in
    // its coordinates. The enter event comes first, as in a real drag, and must be accepted for a
    // drop to follow.
    const QPoint at = m_frm->elFile->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frm->elFile->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frm->elFile->viewport(), &drop);
    // Right after the drop only the two plain files are listed. The folder's file arrives later
    // and is the same roads.tab, which is therefore listed twice in the end.
    QCOMPARE(m_frm->files(), (QStringList{file, "/gis/not-yet.dwg"}));
    // The dropped folder is read off the window's thread; its roads.tab follows.
    QTRY_COMPARE(m_frm->files(), (QStringList{file, "/gis/not-yet.dwg", file}));
}

void TestBatch::createRefusesWithoutNameOrFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("no name") << "" << true << "warning"
                             << "Warning"
                             << "Specify filename.";
    // With both missing, the box is about the name: that check comes before the one for files, and
    // only one box is shown.
    QTest::newRow("no name, no files") << "" << false << "warning"
                                       << "Warning"
                                       << "Specify filename.";
    QTest::newRow("no files") << "x.wor" << false << "information"
                              << "Information"
                              << "No files selected.";
}

void TestBatch::createRefusesWithoutNameOrFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, withFiles);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (withFiles)
        m_frm->addFiles({"/a.tab"});
    m_frm->txBatch->setText(name);
    m_frm->txCorpo->setPlainText("$");
    // A text already in the area shows that a refused Create leaves it alone.
    setAreaBytes(*m_frm->txEdit, "before\n");
    m_frm->btCreaClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    const FakeDialogs::Shown& box = m_dialogs->shown.first();
    QCOMPARE(box.kind, kind);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QVERIFY(box.beepFirst);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("before\n"));
}

void TestBatch::createFillsTheOutputAreaWithTheScript()
{
    m_frm->addFiles({"/gis/roads.tab", "/data/rivers.TAB"});
    typeIn(m_frm->txTesta, "Set progressbars off");
    // For /gis/roads.tab, % gives "/gis/", $ gives "roads" and ! gives ".tab", so "%$!" is the
    // full name and "%$.MIF" becomes /gis/roads.MIF. The extension keeps its case, as .TAB shows.
    // The break that ends the body adds no empty line to the script.
    typeIn(m_frm->txCorpo, "Open Table \"%$!\" Interactive\nExport \"$\" Into \"%$.MIF\" Type \"MIF\"\n");
    typeIn(m_frm->txCoda, "Set progressbars on");
    m_frm->txBatch->setText("/gis/tab2mif.wor");
    showPage(m_frm->Pag3);
    m_frm->btCrea->setFocus();
    QTest::mouseClick(m_frm->btCrea, Qt::LeftButton);

    // The first three lines are not typed by the test: they come from the .wor name, and scripts
    // named out.txt in other tests have none. The whole body is written for the first file before
    // the second one starts, and head and tail appear once.
    const QByteArray expected = "!Workspace\r\n"
                                "!Version 500\r\n"
                                "!Charset WindowsLatin1\r\n"
                                "Set progressbars off\r\n"
                                "Open Table \"/gis/roads.tab\" Interactive\r\n"
                                "Export \"roads\" Into \"/gis/roads.MIF\" Type \"MIF\"\r\n"
                                "Open Table \"/data/rivers.TAB\" Interactive\r\n"
                                "Export \"rivers\" Into \"/data/rivers.MIF\" Type \"MIF\"\r\n"
                                "Set progressbars on\r\n";
    QCOMPARE(m_frm->txEdit->bytes(), expected);
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QCOMPARE(QApplication::focusWidget(), m_frm->btCrea);
    QCOMPARE(m_frm->txTesta->toPlainText(), QString("Set progressbars off"));
    QCOMPARE(m_frm->txCoda->toPlainText(), QString("Set progressbars on"));
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(m_dialogs->beeps, 0);
}

void TestBatch::createReplacesEarlierOutput()
{
    m_frm->addFiles({"/x/a.b"});
    // A no-break space and a line separator in the body reach the script unchanged.
    typeIn(m_frm->txCorpo, QString("$") + QChar(0xA0) + "!" + QChar(0x2028));
    m_frm->txBatch->setText("out.txt");
    setAreaBytes(*m_frm->txEdit, "old\nold\nold\n");
    m_frm->btCreaClick();
    // $ gives "a" and ! gives ".b". The line separator U+2028 stays inside the line and is not
    // taken as a line break, so the script is one line with one CR LF, and nothing of the old text
    // is left.
    QCOMPARE(m_frm->txEdit->bytes(), (QString("a") + QChar(0xA0) + ".b" + QChar(0x2028) + "\r\n").toUtf8());
}

void TestBatch::replaceCountsChangedLines()
{
    setAreaBytes(*m_frm->txEdit, "Dir dir DIR\nnothing\nDIR\n");
    // The first answer matches in any case and counts lines, not matches: "Dir dir DIR" holds
    // three but is one line, which with the last line makes 2. An empty search changes nothing,
    // and neither does one that is not found; both still report 0.
    m_dialogs->modalAnswers = {replaceAnswer("dir", "x"), replaceAnswer("", "y"), replaceAnswer("q", "y")};
    m_frm->btChangeClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("x x x\nnothing\nx\n"));
    m_frm->btChangeClick();
    m_frm->btChangeClick();
    QCOMPARE(m_dialogs->shown.size(), 3);
    const QStringList texts{"Replaced 2 items.", "Replaced 0 items.", "Replaced 0 items."};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_dialogs->shown[i].kind, QString("information"));
        QCOMPARE(m_dialogs->shown[i].title, QString("Information"));
        QCOMPARE(m_dialogs->shown[i].text, texts[i]);
        QVERIFY(!m_dialogs->shown[i].beepFirst);
    }
    QCOMPARE(QApplication::focusWidget(), m_frm->txEdit);

    // An empty area still gets its report of 0 items.
    setAreaBytes(*m_frm->txEdit, "");
    m_dialogs->modalAnswers = {replaceAnswer("a", "b")};
    m_frm->btChangeClick();
    QCOMPARE(m_dialogs->shown.last().text, QString("Replaced 0 items."));
}

void TestBatch::replaceCancelledChangesNothing()
{
    setAreaBytes(*m_frm->txEdit, "abc\n");
    // The focus is put on another control first, so that finding it in the area after the
    // cancelled dialog shows that it was moved there.
    m_frm->btLoad->setFocus();
    m_dialogs->modalAnswers = {replaceAnswer("abc", "x", false)};
    m_frm->btChangeClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("abc\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(QApplication::focusWidget(), m_frm->txEdit);
}

void TestBatch::replaceDialogKeepsItsTexts()
{
    QString seenSearch, seenReplacement;
    // The first opening types both texts and cancels; the second only reads what the fields hold.
    // The dialog is a child of the window that is reused for each Replace, so its texts survive
    // even a cancel.
    m_dialogs->modalAnswers = {replaceAnswer("first", "second", false), [&](QDialog& dialog) {
                                   auto& frm = static_cast<TSostituisciFrm&>(dialog);
                                   seenSearch = frm.txCerca->text();
                                   seenReplacement = frm.txCambia->text();
                                   return false;
                               }};
    m_frm->btChangeClick();
    m_frm->btChangeClick();
    QCOMPARE(seenSearch, QString("first"));
    QCOMPARE(seenReplacement, QString("second"));
    QVERIFY(m_frm->findChild<TSostituisciFrm*>());
    QCOMPARE(m_frm->SostituisciFrm->windowTitle(), QString("Sostituisci"));
}

void TestBatch::replaceIsOneUndoStep_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Three of four lines change in the first row, but only two of 100,002 in the second. The two
    // rows take Replace through its two ways of changing the area, and both must look the same to
    // undo.
    QTest::newRow("most of the text changes: a new text")
        << QByteArray("a1\nb\na2\na3\n") << QByteArray("zz1\nb\nzz2\nzz3\n");
    const QByteArray unchanged = QByteArray("b\n").repeated(100'000);
    QTest::newRow("a little changes: edited in place") << "a1\n" + unchanged + "a2\n"
                                                       << "zz1\n" + unchanged + "zz2\n";
}

void TestBatch::replaceIsOneUndoStep()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    OutputArea* area = m_frm->txEdit;
    setAreaBytes(*area, before);
    // The caret goes to the second line, which does not change in either row, and must still be on
    // it after the replacement, even when the area got a new text.
    area->send(QsciScintillaBase::SCI_GOTOLINE, 1);
    m_dialogs->modalAnswers = {replaceAnswer("a", "zz")};
    m_frm->btChangeClick();
    QCOMPARE(area->bytes(), after);
    QCOMPARE(QApplication::focusWidget(), area);
    QCOMPARE(
        area->send(QsciScintillaBase::SCI_LINEFROMPOSITION, area->send(QsciScintillaBase::SCI_GETCURRENTPOS)),
        1);
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area->bytes(), before);
    QTest::keyClick(area, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(area->bytes(), after);
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(area->bytes(), before);
    // Setting the first text in a new, empty area leaves nothing to undo, so the single undo of
    // Replace takes the history back to its start.
    QVERIFY(!area->canUndo());
}

void TestBatch::createAndLoadAreOneUndoStepEach()
{
    QTemporaryDir dir;
    const QString script = dir.filePath("loaded.txt");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("loaded\n");
    file.close();

    showPage(m_frm->Pag3);
    m_frm->txEdit->setFocus();
    // Typed by keys, so that the history starts with an ordinary edit that the two whole texts
    // have to preserve.
    QTest::keyClicks(m_frm->txEdit, "typed by hand");
    m_frm->addFiles({"/gis/a.tab"});
    typeIn(m_frm->txCorpo, "$");
    m_frm->txBatch->setText("out.txt");
    m_frm->btCreaClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("a\r\n"));
    m_frm->txBatch->setText(script);
    m_frm->btLoadClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("loaded\n"));

    // The history is the typing, the created script, then the loaded file. Two undos pass through
    // the script back to the typing, and two redos come forward again, the second with
    // Ctrl+Shift+Z to show that it works like Ctrl+Y.
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("a\r\n"));
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("typed by hand"));
    QTest::keyClick(m_frm->txEdit, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("a\r\n"));
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("loaded\n"));
}

void TestBatch::largeTextGoesInWholeAndUndoesInOneStep()
{
    // Large texts go in in pieces of 16 MiB: a CR LF across the seam stays one line break.
    const qsizetype seam = qsizetype{16} << 20;
    // Lines of 64 bytes put a line feed at byte seam - 1 and an x at byte seam: 262,144 lines fill
    // the first piece and 16 more go past it. Overwriting those two bytes with CR and LF lays one
    // break across the seam and leaves the number of line feeds as it was, 262,160. A break torn
    // in two there would be counted as an extra line.
    QByteArray text = QByteArray(63, 'x').append('\n').repeated(seam / 64 + 16);
    text[seam - 1] = '\r';
    text[seam] = '\n';
    const long lines = long(text.count('\n')) + 1; // the empty piece after the last break counts here
    // Gives undo an earlier text to return to; the large text, though it goes in by pieces, has to
    // leave in one step.
    setAreaBytes(*m_frm->txEdit, "hand\n");
    setAreaBytes(*m_frm->txEdit, text);
    QCOMPARE(m_frm->txEdit->bytes(), text);
    QCOMPARE(m_frm->txEdit->send(QsciScintillaBase::SCI_GETLINECOUNT), lines);
    m_frm->txEdit->undo();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("hand\n"));
}

// Whole texts (Create, Load, Replace) and edits typed in each of them undo and redo in the order they were
// made; a new edit or a new text drops what redo could have brought back.
void TestBatch::undoAndRedoGoThroughWholeTextsAndEdits()
{
    OutputArea* area = m_frm->txEdit;
    showPage(m_frm->Pag3);
    area->setFocus();
    // Both go through the key presses, so the area's shortcuts are tested along with its history.
    const auto undo = [&] { QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier); };
    const auto redo = [&] { QTest::keyClick(area, Qt::Key_Y, Qt::ControlModifier); };
    const auto text = [&] { return area->bytes().toByteArray(); };

    QTest::keyClicks(area, "a");
    setAreaBytes(*area, "X");
    // A whole text goes into a new document, and these two settings belong to the document, so
    // they must hold for the new one as well.
    QCOMPARE(area->send(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS),
        long(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
    QCOMPARE(area->send(QsciScintillaBase::SCI_GETCODEPAGE), long(QsciScintillaBase::SC_CP_UTF8));
    // The new text leaves the caret where it need not be at the end, so it is moved there for "b"
    // to follow "X".
    area->send(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(area, "b");
    QCOMPARE(text(), QByteArray("Xb"));
    undo();
    QCOMPARE(text(), QByteArray("X"));
    undo();
    QCOMPARE(text(), QByteArray("a"));
    undo();
    QCOMPARE(text(), QByteArray(""));
    QVERIFY(!area->canUndo());
    redo();
    QCOMPARE(text(), QByteArray("a"));
    redo();
    QCOMPARE(text(), QByteArray("X"));
    redo();
    QCOMPARE(text(), QByteArray("Xb"));
    QVERIFY(!area->canRedo());

    // Typed after going back: redo has nothing left.
    undo();
    undo();
    QCOMPARE(text(), QByteArray("a"));
    // Home puts the caret before "a", so the new edit gives "ca", which differs from anything redo
    // could bring back.
    QTest::keyClick(area, Qt::Key_Home);
    QTest::keyClicks(area, "c");
    QCOMPARE(text(), QByteArray("ca"));
    QVERIFY(!area->canRedo());
    redo();
    QCOMPARE(text(), QByteArray("ca"));

    // What redo held in a text when a new one replaced it is gone: redo goes to the new text.
    undo();
    QCOMPARE(text(), QByteArray("a"));
    // At this point the text "a" still holds the undone "c" for redo. The new text drops it, so
    // after one undo, redo leads to "Y" and not to "ca".
    setAreaBytes(*area, "Y");
    undo();
    QCOMPARE(text(), QByteArray("a"));
    redo();
    QCOMPARE(text(), QByteArray("Y"));
    QVERIFY(!area->canRedo());
}

void TestBatch::createCancelledLeavesTheAreaAsItWas()
{
    // Four lines for each of 500,000 files make 2,000,000 lines, so that the work is still going
    // when the box has appeared and Escape is pressed in it.
    listManyFiles(500'000);
    typeIn(m_frm->txCorpo, "Open \"%$!\"\nExport \"$\"\nClose \"$\"\nRem \"%\"");
    m_frm->txBatch->setText("out.txt");
    const QByteArray before = "kept\r\n";
    setAreaBytes(*m_frm->txEdit, before);
    // The handler returns only when the work has ended or was cancelled, so the area can be
    // compared on the next line. The helper's result makes sure the box did show; without it the
    // test could pass without cancelling anything.
    QVERIFY(pressEscapeInTheProgressBox(*m_frm, [&] { m_frm->btCreaClick(); }));
    QCOMPARE(m_frm->txEdit->bytes(), before);
    QVERIFY(m_dialogs->shown.isEmpty());
    QVERIFY(!m_frm->txEdit->canUndo()); // no step was made
}

// A script past the area's capacity is refused once its size is known, before it is written.
void TestBatch::createLargerThanTheAreaTakesIsRefused()
{
    // 1,100 files times 1,000 lines of 999 characters and a CR LF come to 1,101,100,000 bytes. The
    // body has no wildcard, so it is the same size for each file.
    QStringList names;
    for (int i = 0; i < 1100; ++i)
        names << QStringLiteral("/gis/%1.tab").arg(i);
    m_frm->addFiles(names);
    typeIn(m_frm->txCorpo, (QString(999, 'x') + '\n').repeated(1000)); // about 1 MB a file
    m_frm->txBatch->setText("out.txt");
    const QByteArray before = "kept\r\n";
    setAreaBytes(*m_frm->txEdit, before);
    m_frm->btCreaClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, QString("Text exceeds memo capacity."));
    QCOMPARE(m_frm->txEdit->bytes(), before);
}

void TestBatch::replaceCancelledLeavesTheAreaAsItWas()
{
    QByteArray text;
    for (int i = 0; i < 2'000'000; ++i)
        text += "sheet_" + QByteArray::number(i) + "\r\n";
    setAreaBytes(*m_frm->txEdit, text);
    // The search is found in each of the 2,000,000 lines, so there is a change to make in all of
    // them and the work lasts long enough to be cancelled.
    m_dialogs->modalAnswers = {replaceAnswer("sheet_", "tile-")};
    QVERIFY(pressEscapeInTheProgressBox(*m_frm, [&] { m_frm->btChangeClick(); }));
    QCOMPARE(m_frm->txEdit->bytes(), text);
    QVERIFY(m_dialogs->shown.isEmpty());
    // Asks the window for its focus widget and not the application, because that answer holds even
    // while the window is not yet active again after the box closed.
    QCOMPARE(m_frm->focusWidget(), m_frm->txEdit);
}

void TestBatch::linesTooLongForTheAreaAreRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<qint64>("lineLength");
    QTest::addColumn<QString>("text");
    const QString refusal
        = "The text holds a line of %1 bytes; the output area takes lines of up to 1,048,576 bytes.";
    // Only the refusal's own %1 is filled in here, since arg binds to `refusal` before the texts
    // are joined. The %1 for the file name stays open until the test knows its temporary path.
    QTest::newRow("load of a 200 MB line")
        << "load" << qint64(200'000'000) << "Cannot open file \"%1\". " + refusal.arg("200,000,000");
    QTest::newRow("load of a line just too long")
        << "load" << qint64(1'048'577) << "Cannot open file \"%1\". " + refusal.arg("1,048,577");
    // 50,000 characters, each replaced by 40, make 2,000,000 bytes: the line was short enough
    // before and is too long only after the replacement. The other small rows are one byte over
    // the limit of 1,048,576.
    QTest::newRow("replace making a 2 MB line") << "replace" << qint64(50'000) << refusal.arg("2,000,000");
    QTest::newRow("create") << "create" << qint64(1'048'577) << refusal.arg("1,048,577");
}

void TestBatch::linesTooLongForTheAreaAreRefused()
{
    QFETCH(QString, action);
    QFETCH(qint64, lineLength);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("one-line.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(lineLength)); // one line of NUL bytes, sparse on disk
    file.close();

    const QByteArray before = "kept\r\n";
    setAreaBytes(*m_frm->txEdit, before);
    if (action == "load") {
        m_frm->txBatch->setText(path);
        m_frm->btLoadClick();
        text = text.arg(path);
    } else if (action == "replace") {
        // Replace needs the long line in the area, so this takes the place of `before`. That is
        // why this branch compares the area itself and the check at the end leaves it out.
        setAreaBytes(*m_frm->txEdit, QByteArray(lineLength, 'x') + "\r\n");
        m_dialogs->modalAnswers = {replaceAnswer("x", QString(40, 'y'))};
        m_frm->btChangeClick();
        QCOMPARE(m_frm->txEdit->bytes(), QByteArray(lineLength, 'x') + "\r\n");
    } else {
        m_frm->addFiles({"/gis/a.tab"});
        // The body is one line without wildcards, so the script's line is as long as the line
        // typed here.
        typeIn(m_frm->txCorpo, QString(int(lineLength), 'z'));
        m_frm->txBatch->setText("out.txt");
        m_frm->btCreaClick();
    }
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, text);
    if (action != "replace")
        QCOMPARE(m_frm->txEdit->bytes(), before);
}

void TestBatch::helpTextIsComplete()
{
    QStringList lines;
    for (QTextBlock block = m_frm->MemoHelp->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    QCOMPARE(lines.size(), 46);
    QCOMPARE(lines[0], QString("Vellisk Help - written by Dunmarrow"));
    QCOMPARE(lines[1], QString(64, '-'));
    for (int empty : {6, 11, 17, 24, 34})
        QVERIFY2(lines[empty - 1].isEmpty(), qPrintable(QString::number(empty)));
    // These lines must end in exactly one space: the first condition asks for it and the second
    // rules out two.
    for (int blank : {9, 12, 13, 14, 19, 35})
        QVERIFY2(lines[blank - 1].endsWith(QLatin1Char(' ')) && !lines[blank - 1].endsWith("  "),
            qPrintable(QString::number(blank)));
    QCOMPARE(lines[17], QString("On 'Output'  tabsheet you can specify or browsing the name of the script."));
    QCOMPARE(lines[29], QString("Open Table \"%$!\" Interactive"));
    QCOMPARE(lines[45], QString("[enter]"));
    // The sum covers the lines' characters without their breaks. It catches a change in a line
    // that is not compared by itself.
    int characters = 0;
    for (const QString& line : lines)
        characters += line.size();
    QCOMPARE(characters, 1534);
    QVERIFY(m_frm->MemoHelp->isReadOnly());
    QCOMPARE(m_frm->MemoHelp->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(m_frm->MemoHelp->font().pixelSize(), 18);
}

void TestBatch::helpTextCannotBeEdited()
{
    const QString before = m_frm->MemoHelp->toPlainText();
    m_frm->MemoHelp->setFocus();
    // Tries typing, deleting and a line break, each of which would change an editable text.
    QTest::keyClicks(m_frm->MemoHelp, "typed");
    QTest::keyClick(m_frm->MemoHelp, Qt::Key_Delete);
    QTest::keyClick(m_frm->MemoHelp, Qt::Key_Return);
    QCOMPARE(m_frm->MemoHelp->toPlainText(), before);
}

void TestBatch::ctrlTabTurnsPagesFromEveryControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("page");
    // The page is the index of the tab: 0 Files, 1 Structure, 2 Output, 3 Help. The text areas
    // matter most here, because they handle keys themselves and could keep Ctrl+Tab from reaching
    // the tabs.
    for (const auto& [name, page] : QList<std::pair<const char*, int>>{{"elFile", 0}, {"btAggiungi", 0},
             {"txTesta", 1}, {"txCoda", 1}, {"txBatch", 2}, {"txEdit", 2}, {"btSave", 2}, {"MemoHelp", 3}})
        QTest::newRow(name) << QString(name) << page;
}

void TestBatch::ctrlTabTurnsPagesFromEveryControl()
{
    QFETCH(QString, control);
    QFETCH(int, page);
    m_frm->Pagine->setCurrentIndex(page);
    QWidget* widget = m_frm->findChild<QWidget*>(control);
    widget->setFocus();
    QCOMPARE(QApplication::focusWidget(), widget);
    QTest::keyClick(widget, Qt::Key_Tab, Qt::ControlModifier);
    // The last page leads back to the first: from Help, (3 + 1) % 4 = 0.
    QCOMPARE(m_frm->Pagine->currentIndex(), (page + 1) % 4);
    // The control that had the focus is on a page now hidden, so the key back is sent to whatever
    // has the focus after the turn. With Shift held, Qt delivers Tab as Key_Backtab.
    QWidget* now = QApplication::focusWidget();
    QTest::keyClick(now, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_frm->Pagine->currentIndex(), page);
}

void TestBatch::textAreasTabOnAndTypeLineBreaks()
{
    showPage(m_frm->Pag1);
    m_frm->txTesta->setFocus();
    QTest::keyClicks(m_frm->txTesta, "a");
    // Return makes a new line in the text area, but Tab leaves it for the next control. The last
    // check makes sure that no tab character was typed on the way.
    QTest::keyClick(m_frm->txTesta, Qt::Key_Return);
    QTest::keyClicks(m_frm->txTesta, "b");
    QCOMPARE(linesOf(m_frm->txTesta), (QStringList{"a", "b"}));
    QTest::keyClick(m_frm->txTesta, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_frm->txCorpo);
    QTest::keyClick(m_frm->txCorpo, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_frm->cbNames);
    QTest::keyClick(m_frm->cbNames, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_frm->cbWildcards);
    QTest::keyClick(m_frm->cbWildcards, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_frm->txCoda);
    QVERIFY(!m_frm->txTesta->toPlainText().contains('\t'));
}

void TestBatch::outputPageTabOrder()
{
    showPage(m_frm->Pag3);
    // In reading order: the name, Browse, the buttons from left to right, the area, the two choices.
    const QList<QWidget*> order = {m_frm->txBatch, m_frm->btScr, m_frm->btCrea, m_frm->btLoad, m_frm->btChange,
        m_frm->btSave, m_frm->txEdit, m_frm->cbLineBreaks, m_frm->cbEncoding};
    order.first()->setFocus();
    for (int i = 1; i < order.size(); ++i) {
        // The key goes to the control that has the focus, not to the one expected, so the walk
        // follows the real order. The output area is part of it: Tab has to move on from there too
        // and not type into the script.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
}

void TestBatch::realBoxesOpenAndAnswer()
{
    QtDialogs real(m_frm.get());
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QList<QString> seenButtons;
    // A real box blocks its caller until it is closed, so the answer is scheduled before the box
    // opens and runs in the box's own event loop. `key` is captured by value because the parameter
    // is gone by then. What the box shows is noted before the key closes it.
    const auto answerWith = [&](Qt::Key key) {
        QTimer::singleShot(0, [&, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenButtons.clear();
            for (QAbstractButton* button : box->buttons())
                seenButtons << button->text();
            QTest::keyClick(box, key);
        });
    };

    int seenWidth = 0;
    int titleWidth = 0;
    // Started before the timer that answers, so that the box is measured while it is still open.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seenWidth = box->width();
            // The title is measured in bold, in the font of title bars, as the width it needs
            // there. The 120 pixels added to it in the check are the room for the frame's buttons.
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        }
    });
    answerWith(Qt::Key_Return);
    real.message(Dialogs::Box::Information, "Replaced 2 items.");
    // A short text makes a narrow box: its width still leaves the title whole, beside the frame's buttons.
    QVERIFY2(seenWidth >= titleWidth + 120, qPrintable(QString("%1 < %2").arg(seenWidth).arg(titleWidth)));

    answerWith(Qt::Key_Return);
    real.message(Dialogs::Box::Warning, "Specify filename.");
    QCOMPARE(seenTitle, QString("Warning"));
    QCOMPARE(seenText, QString("Specify filename."));
    QCOMPARE(seenIcon, QMessageBox::Warning);
    QCOMPARE(seenButtons, QList<QString>{"OK"});

    answerWith(Qt::Key_Escape);
    real.message(Dialogs::Box::Error, "Cannot create file \"/x\". No such file or directory");
    // An error carries the program's name as its title. Its text is passed without a full stop and
    // shown with one.
    QCOMPARE(seenTitle, QString("Vellisk"));
    QCOMPARE(seenIcon, QMessageBox::Critical);
    QCOMPARE(seenText, QString("Cannot create file \"/x\". No such file or directory."));

    answerWith(Qt::Key_Return);
    QVERIFY(real.confirm("File already exists,\nOverwrite ?"));
    QCOMPARE(seenTitle, QString("Confirm"));
    QCOMPARE(seenIcon, QMessageBox::Question);
    // Compared as a set, because the order of the buttons depends on the platform's style.
    QCOMPARE(QSet<QString>(seenButtons.begin(), seenButtons.end()), (QSet<QString>{"&Yes", "&No"}));
    // Escape counts as No, so leaving the question does not overwrite the file.
    answerWith(Qt::Key_Escape);
    QVERIFY(!real.confirm("File already exists,\nOverwrite ?"));
}

void TestBatch::replaceDialogKeysAndFocus()
{
    QtDialogs real(m_frm.get());
    TSostituisciFrm& dialog = *m_frm->SostituisciFrm;
    QWidget* focusOnOpening = nullptr;
    // As with the boxes, the action is scheduled first and runs inside the dialog's event loop.
    // `act` is copied because the parameter does not live that long. Nothing is done if another
    // window, or none, is modal, so keys cannot go to the wrong place.
    const auto whenOpen = [&](std::function<void()> act) {
        QTimer::singleShot(0, [&, act] {
            if (QApplication::activeModalWidget() != &dialog)
                return;
            focusOnOpening = dialog.focusWidget();
            act();
        });
    };

    whenOpen([&] {
        QTest::keyClicks(dialog.txCerca, "abc");
        QTest::keyClick(dialog.txCerca, Qt::Key_Tab);
        QTest::keyClick(dialog.txCambia, Qt::Key_Escape);
    });
    // Escape in the second field cancels, which runModal reports as false. The dialog is the
    // window's own and is opened again below.
    QVERIFY(!real.runModal(dialog));
    QCOMPARE(focusOnOpening, dialog.txCerca);

    whenOpen([&] { QTest::keyClick(dialog.txCambia, Qt::Key_Return); });
    QVERIFY(real.runModal(dialog));
    // The focus is where it was when the dialog closed: Tab had moved it to the second field. The
    // text typed before the cancel is still there as well.
    QCOMPARE(focusOnOpening, dialog.txCambia);
    QCOMPARE(dialog.txCerca->text(), QString("abc"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::Tool));
}

void TestBatch::windowFitsSmallAndScaledScreens()
{
    // Twice the scale must fit 1400 x 1000 pixels with a frame around the window: 680 x 460 at scale 1.
    const QSize smallest = m_frm->minimumSizeHint().expandedTo(m_frm->minimumSize());
    // At twice the scale 680 x 460 becomes 1360 x 920, which leaves 40 by 80 pixels of 1400 x 1000
    // for the frame.
    QVERIFY2(smallest.width() <= 680 && smallest.height() <= 460,
        qPrintable(QString("%1 x %2").arg(smallest.width()).arg(smallest.height())));

    // At that size every control of every page is still inside the window, at its own size.
    m_frm->resize(smallest);
    for (QWidget* page : {m_frm->Pag1, m_frm->Pag2, m_frm->Pag3, m_frm->Pag4}) {
        showPage(page);
        // Lets the new size and the change of page reach the layouts before the controls are
        // measured.
        QApplication::processEvents();
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A control that is hidden takes no room in the layout, so its position says nothing.
            if (child->isHidden())
                continue;
            const QRect inWindow(child->mapTo(m_frm.get(), QPoint(0, 0)), child->size());
            QVERIFY2(m_frm->rect().contains(inWindow), qPrintable(child->objectName()));
            // A control must be as wide as its size hint asks, unless it was given a minimum width
            // of its own, which then decides.
            QVERIFY2(child->width() >= child->minimumSizeHint().width() || child->minimumWidth() > 0,
                qPrintable(child->objectName()));
        }
    }
    QCOMPARE(m_frm->btCrea->size(), QSize(112, 32));
    QCOMPARE(m_frm->btScr->size(), QSize(96, 31));
}

void TestBatch::enterPressesTheFocusedButton()
{
    showPage(m_frm->Pag3);
    // The name is still empty, so both actions answer with the same box and go no further. Two
    // boxes mean that Return pressed each button once.
    for (QPushButton* button : {m_frm->btCrea, m_frm->btSave}) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
    }
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[0].text, QString("Specify filename."));
    QCOMPARE(m_dialogs->shown[1].text, QString("Specify filename."));
}

void TestBatch::lineBreaksPastedIntoReplaceFieldsBecomeSpaces()
{
    TSostituisciFrm& dialog = *m_frm->SostituisciFrm;
    dialog.txCerca->setText("a\nb");
    dialog.txCambia->setText("x\r\ny");
    QCOMPARE(dialog.txCerca->text(), QString("a b"));
    // Each character of a break becomes a space, so CR LF leaves two.
    QCOMPARE(dialog.txCambia->text(), QString("x  y"));

    setAreaBytes(*m_frm->txEdit, "a b\r\nc\r\n");
    // The search turns into "a b" when it is set, and therefore finds the first line. Neither text
    // can add or match a line break.
    m_dialogs->modalAnswers = {replaceAnswer("a\nb", "1\n2")};
    m_frm->btChangeClick();
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("1 2\r\nc\r\n"));
}


void TestBatch::startAction(const QString& action, const QString& folder)
{
    // The folder has to hold script.txt for load, save and paste. The name new.wor used for create
    // is only a name in the output field; Create File fills the area and writes no file.
    const QString script = folder + "/script.txt";
    if (action == "load") {
        m_frm->txBatch->setText(script);
        m_frm->btLoad->click();
    } else if (action == "create") {
        m_frm->txBatch->setText(folder + "/new.wor");
        m_frm->btCrea->click();
    } else if (action == "replace") {
        // Appended to the answers already queued, so an answer left over from before would be used
        // first. "caf" is in each line of the text that the failure test loads.
        m_dialogs->modalAnswers << replaceAnswer("caf", "tea");
        m_frm->btChange->click();
    } else if (action == "save") {
        m_frm->txBatch->setText(script);
        // script.txt exists, so Save asks before overwriting and is told yes.
        m_dialogs->confirmAnswers << true;
        m_frm->btSave->click();
    } else if (action == "line breaks") {
        QComboBox* box = m_frm->cbLineBreaks;
        // Setting the index by program does not emit `activated`, which Qt keeps for a choice made
        // by the user, so it is emitted by hand after it.
        box->setCurrentIndex(box->findData(int(scriptfile::LineBreaks::Lf)));
        emit box->activated(box->currentIndex());
    } else if (action == "add folder") {
        m_dialogs->fileAnswers << QStringList{folder};
        m_frm->btAddFolder->click();
    } else if (action == "paste" || action == "paste many") {
        // Many names are checked in parts side by side.
        QGuiApplication::clipboard()->setText((script + "\n").repeated(action == "paste" ? 1 : 50'000));
        m_frm->elFile->setFocus();
        // Pasting goes through Ctrl+V in the file list, which must have the focus and, for that,
        // be able to take it.
        QTest::keyClick(m_frm->elFile, Qt::Key_V, Qt::ControlModifier);
    }
}

void TestBatch::backgroundFailuresChangeNothing_data()
{
    using workfaults::Fault;
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("thread"); // 0: the action's own, 1 and on: those it starts itself
    QTest::addColumn<QString>("message");
    const QString noMemory = "Not enough memory to %1; nothing was changed.";
    const QString noThread = "Could not %1: Resource temporarily unavailable; nothing was changed.";
    // `doing` completes the message, and `threads` says how many threads the action can use, its
    // own included. Change it along with the way an action splits its work, or a fault would be
    // set for a thread that is not started, or one would go untested.
    const struct {
        const char* action;
        const char* doing;
        int threads;
    } actions[] = {{"load", "load the file", 1}, {"create", "create the script", 3},
        {"replace", "replace in the text", 2}, {"save", "save the file", 1},
        {"line breaks", "change the line breaks", 1}, {"add folder", "add the files", 1},
        {"paste", "add the files", 1}, {"paste many", "add the files", 2}};
    // Each thread gets two rows, one for memory and one for a failed start. The thread counts add
    // up to 12, which makes 24 rows.
    for (const auto& [action, doing, threads] : actions) {
        for (int thread = 0; thread < threads; ++thread) {
            QTest::addRow("%s, no memory on thread %d", action, thread)
                << action << int(Fault::OutOfMemory) << thread << noMemory.arg(doing);
            QTest::addRow("%s, thread %d cannot start", action, thread)
                << action << int(Fault::NoThread) << thread << noThread.arg(doing);
        }
    }
}

// A work that runs out of memory, or a thread that cannot start, is a box; the area, its undo history,
// the file on disk and the list are as they were, and the program goes on.
void TestBatch::backgroundFailuresChangeNothing()
{
    QFETCH(QString, action);
    QFETCH(int, fault);
    QFETCH(int, thread);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath("script.txt");
    // Large enough for Replace to plan it in two halves side by side.
    const QByteArray bytes = QByteArray("caf\xe9 cr\xe8me\r\n").repeated(100'000);
    // The bytes e9 and e8 are not valid UTF-8 where they stand, so the file is read as
    // windows-1252 and the area holds it converted. The file is 12 bytes times 100,000, 1.2 MB.
    writeFile(script, bytes);
    m_frm->txBatch->setText(script);
    m_frm->btLoadClick();
    // The typing at the end adds a step to the history after the load, so the test can tell a
    // whole history from one cut short.
    QTest::keyClick(m_frm->txEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(m_frm->txEdit, "typed");
    m_frm->addFiles({"/gis/roads.tab", "/gis/rivers.tab"});
    typeIn(m_frm->txCorpo, "Open Table \"%$!\"");
    // Copied, so that it stays what it is when the area changes.
    const QByteArray area = m_frm->txEdit->bytes().toByteArray();
    const TextFormat format = m_frm->txEdit->format();
    const QStringList files = m_frm->files();
    QVERIFY(m_dialogs->shown.isEmpty());

    // Set only now, because the load above is background work too and could have met the fault in
    // place of the action under test.
    workfaults::inject(workfaults::Fault(fault), thread);
    startAction(action, dir.path());
    // Some actions return while their work still runs, so the box is waited for and not expected
    // at once.
    QTRY_COMPARE(m_dialogs->shown.size(), action == "save" ? 2 : 1); // after Save's overwrite question
    QCOMPARE(m_dialogs->shown.last().kind, QString("error"));
    QCOMPARE(m_dialogs->shown.last().text, message);
    QCOMPARE(m_frm->txEdit->bytes(), area);
    QCOMPARE(m_frm->txEdit->format(), format);
    // For the line breaks action the box was already moved to the new choice; after the failure it
    // must show again what the area has.
    QCOMPARE(m_frm->cbLineBreaks->currentData().toInt(), int(format.lineBreaks));
    QCOMPARE(readFile(script), bytes);
    QCOMPARE(m_frm->files(), files);
    QVERIFY(!m_frm->txEdit->isReadOnly());
    QVERIFY(!backgroundWorkRunning());
    QCOMPARE(m_frm->findChildren<QProgressDialog*>().size(), 0);
    // The history is whole: the typing, then the loaded file.
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
    // One undo takes away the typing and leaves the file as loaded, so the failed action added no
    // step of its own. The expected text comes from decoding the bytes again, not from the area.
    QCOMPARE(m_frm->txEdit->bytes(), scriptfile::decode(bytes, nullptr));

    // and the same action goes through once the fault has passed
    m_dialogs->shown.clear();
    // Redo puts the typing back, so the second attempt starts from the same state as the first.
    QTest::keyClick(m_frm->txEdit, Qt::Key_Y, Qt::ControlModifier);
    startAction(action, dir.path());
    QTRY_VERIFY(!backgroundWorkRunning());
    for (const FakeDialogs::Shown& shown : m_dialogs->shown)
        QVERIFY(shown.kind != "error");
}

void TestBatch::focusComesBackAfterBackgroundWork_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action : {"load", "create", "save", "line breaks", "add folder", "paste"})
        QTest::newRow(action) << QString(action);
}

// Long enough to show the progress box, the action leaves the focus on the control that started it.
void TestBatch::focusComesBackAfterBackgroundWork()
{
    QFETCH(QString, action);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 4,000,000 lines of 6 bytes, 24 MB, to make loading, saving and converting last long enough
    // for a box.
    writeFile(dir.filePath("script.txt"), QByteArray("line\r\n").repeated(4'000'000));
    // These two act on the text in the area, so it is loaded first, while the delay of the
    // progress box is still the usual one.
    if (action == "save" || action == "line breaks") {
        m_frm->txBatch->setText(dir.filePath("script.txt"));
        m_frm->btLoadClick();
        // As a user's next click would, the next action starts once the window is active again.
        QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
    }
    listManyFiles(200'000);
    typeIn(m_frm->txCorpo, "Open Table \"%$!\" Interactive");
    showPage(action == "add folder" || action == "paste" ? m_frm->Pag2 : m_frm->Pag3);
    // The control a user would have clicked or typed in. The casts give the branches of the
    // conditional one common type.
    QWidget* const starter = action == "load" ? m_frm->btLoad
        : action == "create"                  ? m_frm->btCrea
        : action == "save"                    ? m_frm->btSave
        : action == "line breaks"             ? static_cast<QWidget*>(m_frm->cbLineBreaks)
        : action == "add folder"              ? static_cast<QWidget*>(m_frm->btAddFolder)
                                              : m_frm->elFile;
    starter->setFocus();
    bool boxShown = false;
    QTimer watch;
    // Looks for a visible box every millisecond and remembers having seen one, because the box may
    // be gone again when the action has ended.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QProgressDialog* box : m_frm->findChildren<QProgressDialog*>())
            boxShown = boxShown || box->isVisible();
    });
    watch.start(1);
    // With no delay the box appears as soon as it can. The delay is a setting of the whole
    // program, so it is set back to 500 once the work is over.
    setProgressDelay(0);
    startAction(action, dir.path());
    QTRY_VERIFY(!backgroundWorkRunning());
    setProgressDelay(500);
    // (Adding files from one small folder may end before its box could show.)
    QVERIFY(boxShown || action == "add folder" || action == "paste");
    // The window must know its focus control at once, but the application reports it only when the
    // window is active again after the box, so that is waited for.
    QCOMPARE(m_frm->focusWidget(), starter);
    QTRY_COMPARE(QApplication::focusWidget(), starter);
}

// What the window's close does first: the work stops, and the area is as it was.
void TestBatch::runningWorkIsCancelledFromOutside()
{
    listManyFiles(300'000);
    typeIn(m_frm->txCorpo, "Open Table \"%$!\" Interactive");
    m_frm->txBatch->setText("/gis/all.wor");
    setAreaBytes(*m_frm->txEdit, "kept\n");
    bool cancelled = false;
    QTimer closing;
    // btCreaClick runs an event loop while the work goes on, which is where this timer fires. The
    // flag keeps it to one cancel and afterwards proves that the work was caught while running.
    connect(&closing, &QTimer::timeout, this, [&] {
        if (backgroundWorkRunning() && !cancelled) {
            cancelBackgroundWork();
            cancelled = true;
        }
    });
    closing.start(1);
    // Returns once the work has stopped, so the checks need no waiting.
    m_frm->btCreaClick();
    QVERIFY(cancelled);
    QVERIFY(!backgroundWorkRunning());
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("kept\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::titleAndStatusNameTheScript_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("status"); // %1: the script's full name
    QTest::addColumn<bool>("modified");
    // The expected counts follow from the texts in the test: a last line without a break counts,
    // so "echo 1\necho 2" is 2 lines; the loaded file has 3; 2,000 files with a body of one line
    // make 2,000; and two of three lines hold an "a".
    QTest::newRow("save") << "save"
                          << "Saved 2 lines to %1" << false;
    QTest::newRow("load") << "load"
                          << "Loaded 3 lines from %1" << false;
    QTest::newRow("create") << "create"
                            << "Made a script of 2,000 lines for 2,000 files" << true;
    QTest::newRow("replace") << "replace"
                             << "Replaced 2 items" << true;
}

// The title names the script last loaded or saved, as Qt editors show it; the status line says what the
// last action did, with the script's full name.
void TestBatch::titleAndStatusNameTheScript()
{
    QFETCH(QString, action);
    QFETCH(QString, status);
    QFETCH(bool, modified);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The relative name used by save is looked up in the current folder, so that has to be the
    // temporary one.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString path = dir.filePath("made.sh");
    writeFile(path, "echo a\necho b\necho c\n");
    QCOMPARE(m_frm->windowTitle(), QString("Vellisk"));
    QVERIFY(m_frm->lbStatus->text().isEmpty());
    if (action == "save") {
        m_frm->txBatch->setText("made.sh"); // relative: the status names it in full
        setAreaBytes(*m_frm->txEdit, "echo 1\necho 2");
        m_dialogs->confirmAnswers << true; // it exists already
        m_frm->btSaveClick();
        QCOMPARE(readFile(path), QByteArray("echo 1\necho 2"));
    } else if (action == "load") {
        m_frm->txBatch->setText(path);
        m_frm->btLoadClick();
    } else if (action == "create") {
        listManyFiles(2000);
        typeIn(m_frm->txCorpo, "$");
        m_frm->txBatch->setText(path);
        m_frm->btCreaClick();
    } else {
        setAreaBytes(*m_frm->txEdit, "a\nb\na\n");
        m_dialogs->modalAnswers = {replaceAnswer("a", "z")};
        m_frm->btChangeClick();
    }
    // Two of the status texts have no %1, and arg would warn about a missing place marker.
    QCOMPARE(m_frm->lbStatus->text(), status.contains("%1") ? status.arg(path) : status);
    // Loading and saving give the text a file. Creating a script does not, even with a name in the
    // field, and neither does replacing, so the title stays Untitled.
    const bool named = action == "save" || action == "load";
    QCOMPARE(m_frm->windowFilePath(), named ? path : QString());
    // The title is compared as it was set: Qt puts the mark for a modified window in place of [*]
    // only on display.
    QCOMPARE(m_frm->windowTitle(), (named ? "made.sh" : "Untitled") + QString("[*] \u2014 Vellisk"));
    QCOMPARE(m_frm->isWindowModified(), modified);
    // Leaves the temporary folder before it is removed, so that later tests do not run in a folder
    // that is gone.
    QDir::setCurrent(QDir::tempPath());
}

void TestBatch::modifiedMarkFollowsEditsAndSaves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.wor");
    writeFile(path, "line\r\n");
    m_frm->txBatch->setText(path);
    m_frm->btLoadClick();
    QVERIFY(!m_frm->isWindowModified());
    showPage(m_frm->Pag3);
    m_frm->txEdit->setFocus();
    QTest::keyClicks(m_frm->txEdit, "x");
    QTRY_VERIFY(m_frm->isWindowModified());
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier); // back to what was loaded
    // Undoing the only edit brings back what was loaded, so the mark goes away without a save.
    QTRY_VERIFY(!m_frm->isWindowModified());
    QTest::keyClicks(m_frm->txEdit, "y");
    QTRY_VERIFY(m_frm->isWindowModified());
    m_dialogs->confirmAnswers << true;
    m_frm->btSaveClick();
    QVERIFY(!m_frm->isWindowModified());
    // The undo left the caret at the start of the text, so "y" stands before the line. The CR LF
    // of the file is kept.
    QCOMPARE(readFile(path), QByteArray("yline\r\n"));
    // A change of line breaks is a change of what Save writes.
    QComboBox* box = m_frm->cbLineBreaks;
    box->setCurrentIndex(box->findData(int(scriptfile::LineBreaks::Lf)));
    // The text reads the same, yet the file would come out with other bytes, so the mark must come
    // back after the save cleared it.
    emit box->activated(box->currentIndex());
    QTRY_VERIFY(m_frm->isWindowModified());
}

void TestBatch::fileCountFollowsTheList()
{
    QCOMPARE(m_frm->lbFileCount->text(), QString("No files"));
    m_frm->addFiles({"/a"});
    QCOMPARE(m_frm->lbFileCount->text(), QString("1 file"));
    // Added to the one already listed: 1 + 1,999 = 2,000, which also shows the separator for
    // thousands. One file alone is worded in the singular.
    listManyFiles(1999);
    QCOMPARE(m_frm->lbFileCount->text(), QString("2,000 files"));
    showPage(m_frm->Pag2);
    m_frm->elFile->setFocus();
    m_frm->elFile->setCurrentIndex(m_frm->elFile->model()->index(0, 0));
    QTest::keyClick(m_frm->elFile, Qt::Key_Delete);
    QCOMPARE(m_frm->lbFileCount->text(), QString("1,999 files"));
    m_frm->btDelAll->click();
    QCOMPARE(m_frm->lbFileCount->text(), QString("No files"));
}

void TestBatch::listChangesUndoAndRedo_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("after");
    const QStringList listed{"/a", "/b", "/c", "/d", "/e"};
    QTest::newRow("remove all") << "remove all" << QStringList{};
    // Rows 1 and 3 are deleted, /b and /d. They do not touch, so undo has to put each one back in
    // its own place.
    QTest::newRow("delete, rows apart") << "delete" << QStringList{"/a", "/c", "/e"};
    // The expected list here is a filler; the test works out both lists for this row itself.
    QTest::newRow("delete, many rows apart") << "delete many" << QStringList{};
    QTest::newRow("add files") << "add files" << listed + QStringList{"/x", "/y"};
    QTest::newRow("drop") << "drop" << listed + QStringList{"/dropped"};
    QTest::newRow("sort") << "sort" << QStringList{"/a", "/b", "/c", "/d", "/e"};
}

// Each change of the list is one step: Ctrl+Z in the list brings back what was there, Ctrl+Shift+Z (or
// Ctrl+Y) does it again.
void TestBatch::listChangesUndoAndRedo()
{
    QFETCH(QString, action);
    QFETCH(QStringList, after);
    QStringList before{"/a", "/b", "/c", "/d", "/e"};
    if (action == "delete many") { // more runs than go back one by one
        before.clear();
        for (int i = 0; i < 100; ++i)
            before << QString("/%1").arg(i);
        // Of the 100 entries the odd rows are deleted, 50 runs of one row each, and the 50 with
        // even numbers stay.
        after.clear();
        for (int i = 0; i < 100; i += 2)
            after << QString("/%1").arg(i);
    }
    if (action == "sort")
        before = QStringList{"/e", "/c", "/a", "/d", "/b"};
    // Filling the list is a step as well, the first one; the end of the test undoes it too.
    m_frm->addFiles(before);
    showPage(m_frm->Pag2);
    FileListView* list = m_frm->elFile;
    list->setFocus();
    if (action == "remove all") {
        QTest::mouseClick(m_frm->btDelAll, Qt::LeftButton);
    } else if (action.startsWith("delete")) {
        list->clearSelection();
        // Selects every second row starting from 1, with Select adding to the selection and
        // leaving the rest of it alone.
        for (int row = 1; row < before.size(); row += 2)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        QTest::keyClick(list, Qt::Key_Delete);
    } else if (action == "add files") {
        m_dialogs->fileAnswers << QStringList{"/x", "/y"};
        m_frm->btAggiungiClick();
    } else if (action == "drop") {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/dropped")});
        const QPoint at = list->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
    } else {
        list->sortByName();
    }
    QCOMPARE(m_frm->files(), after);
    // Clicking a button may have taken the focus, and the keys below belong to the list: elsewhere
    // Ctrl+Z would undo something else.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frm->files(), before);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_frm->files(), after);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    // Undone and redone once more with the other key, Ctrl+Y, which must give the same list.
    QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(m_frm->files(), after);
    // Two steps back: the list as it was before the files were first added.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_frm->files(), QStringList{});
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::findBarFindsOnTheRightLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("options"); // c: match case, w: whole word, r: regular expression
    QTest::addColumn<QString>("keys"); // n: Enter, p: Shift+Enter, N: F3, P: Shift+F3, in turn
    QTest::addColumn<QList<int>>("lines"); // the line found after each key; -1: not found
    QTest::newRow("next, next, round the end") << "roads"
                                               << ""
                                               << "nnn" << QList<int>{1, 3, 1};
    QTest::newRow("previous from the start goes round") << "roads"
                                                        << ""
                                                        << "pp" << QList<int>{3, 1};
    QTest::newRow("F3 and Shift+F3") << "roads"
                                     << ""
                                     << "nNP" << QList<int>{1, 3, 1};
    QTest::newRow("any case") << "RIVERS"
                              << ""
                              << "n" << QList<int>{2};
    QTest::newRow("match case") << "Rivers"
                                << "c"
                                << "nn" << QList<int>{4, 4};
    QTest::newRow("match case, nowhere") << "RIVERS"
                                         << "c"
                                         << "n" << QList<int>{-1};
    QTest::newRow("whole word") << "road"
                                << "w"
                                << "n" << QList<int>{5};
    QTest::newRow("regular expression") << "sheet_[0-9]+\\.tab"
                                        << "r"
                                        << "nn" << QList<int>{6, 6};
    QTest::newRow("not found") << "lakes"
                               << ""
                               << "n" << QList<int>{-1};
}

void TestBatch::findBarFindsOnTheRightLine()
{
    QFETCH(QString, text);
    QFETCH(QString, options);
    QFETCH(QString, keys);
    QFETCH(QList<int>, lines);
    setAreaBytes(*m_frm->txEdit, "Set progressbars off\n"
                            "Open Table \"/srv/roads.tab\"\n"
                            "Open Table \"/srv/rivers.tab\"\n"
                            "Export \"roads\"\n"
                            "Export \"Rivers\"\n"
                            "rem road\n"
                            "Open \"/srv/sheet_12.tab\"\n");
    showPage(m_frm->Pag1);
    m_frm->txTesta->setFocus();
    // Pressed on the Structure page, the key must turn to the Output page, open the bar and put
    // the focus in its field.
    QTest::keyClick(m_frm->txTesta, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = m_frm->findBar;
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->txFind);
    QTest::keyClicks(bar->txFind, text);
    // The options are set after the text was typed, so a search has to use them as they are when
    // the key is pressed.
    bar->ckMatchCase->setChecked(options.contains('c'));
    bar->ckWholeWord->setChecked(options.contains('w'));
    bar->ckRegex->setChecked(options.contains('r'));
    OutputArea* area = m_frm->txEdit;
    for (int i = 0; i < keys.size(); ++i) {
        // Asked for anew before each key, so that the key goes where a user's would if a search
        // moved the focus.
        QWidget* focus = QApplication::focusWidget();
        switch (keys[i].toLatin1()) {
        case 'n': QTest::keyClick(focus, Qt::Key_Return); break;
        case 'p': QTest::keyClick(focus, Qt::Key_Return, Qt::ShiftModifier); break;
        case 'N': QTest::keyClick(focus, Qt::Key_F3); break;
        case 'P': QTest::keyClick(focus, Qt::Key_F3, Qt::ShiftModifier); break;
        }
        // A match is shown as the area's selection, and its start gives the line. When nothing is
        // found, the bar says so and no box opens.
        const long start = area->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = area->send(QsciScintillaBase::SCI_GETSELECTIONEND);
        if (lines[i] < 0) {
            QCOMPARE(bar->lbFindResult->text(), QString("not found"));
            QVERIFY(bar->lbFindResult->isVisible());
        } else {
            QVERIFY2(end > start, qPrintable(QString("key %1").arg(i)));
            QCOMPARE(area->send(QsciScintillaBase::SCI_LINEFROMPOSITION, start), long(lines[i]));
            QVERIFY(bar->lbFindResult->text().isEmpty());
        }
    }
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::findBarKeys()
{
    setAreaBytes(*m_frm->txEdit, "one\ntwo\n");
    showPage(m_frm->Pag3);
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = m_frm->findBar;
    QVERIFY(bar->isVisible());
    // Return in the field searches and leaves the match selected in the area, where the later
    // steps pick it up.
    QTest::keyClicks(bar->txFind, "two");
    QTest::keyClick(bar->txFind, Qt::Key_Return);
    QCOMPARE(m_frm->txEdit->selectedText(), QString("two"));
    // Esc closes the bar and gives the focus back to the area, from the field and from its buttons.
    QTest::keyClick(bar->txFind, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_frm->txEdit);
    QTest::keyClick(m_frm->txEdit, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(bar->txFind->text(), QString("two")); // the selection, to find again
    QCOMPARE(bar->txFind->selectedText(), QString("two"));
    // A check box has no use for Escape itself, so this tests that the bar catches the key from
    // its other controls too.
    bar->ckRegex->setFocus();
    QTest::keyClick(bar->ckRegex, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_frm->txEdit);
    // Ctrl+H is still Replace.
    int replaceRun = 0;
    // Counts only if the dialog opened is the Replace one, then cancels it.
    m_dialogs->modalAnswers << [&](QDialog& dialog) {
        replaceRun += qobject_cast<TSostituisciFrm*>(&dialog) != nullptr;
        return false;
    };
    QTest::keyClick(m_frm->txEdit, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(replaceRun, 1);
    QVERIFY(!bar->isVisible());
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::controlGGoesToALine()
{
    QByteArray text;
    for (int i = 1; i <= 5000; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    setAreaBytes(*m_frm->txEdit, text);
    showPage(m_frm->Pag1);
    m_frm->txTesta->setFocus();
    QString label;
    int most = 0;
    m_dialogs->modalAnswers << [&](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        if (!input)
            return false;
        label = input->labelText();
        most = input->intMaximum();
        input->setIntValue(4321);
        return true;
    };
    QTest::keyClick(m_frm->txTesta, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(label, QString("Line (1 - 5,000):"));
    QCOMPARE(most, 5000);
    QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    QCOMPARE(QApplication::focusWidget(), m_frm->txEdit);
    int line = -1;
    int index = -1;
    m_frm->txEdit->getCursorPosition(&line, &index);
    // The dialog counts lines from 1 and the area from 0, so 4321 becomes 4320, with the caret at
    // the start of the line.
    QCOMPARE(line, 4320);
    QCOMPARE(index, 0);
    // The line must not be above the part of the text that is shown.
    QVERIFY(m_frm->txEdit->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) <= 4320);
    // The line numbers' margin holds four digits.
    QVERIFY(m_frm->txEdit->marginWidth(0)
        >= m_frm->txEdit->fontMetrics().horizontalAdvance(QStringLiteral("9999")));
}

void TestBatch::createKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    // Enter on the number pad is a key of its own in Qt and carries the keypad modifier, so it
    // needs its own row.
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier);
    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
}

void TestBatch::createKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    m_frm->addFiles({"/gis/a.tab"});
    typeIn(m_frm->txCorpo, "$");
    m_frm->txBatch->setText("out.txt");
    // One control from each of three pages, two of which could take the key themselves: a text
    // area would put a line break in the text. The type of the list is written out because the
    // pointers are of different classes.
    for (QWidget* focus : std::initializer_list<QWidget*>{m_frm->txCorpo, m_frm->elFile, m_frm->txEdit}) {
        // Emptied before each round, or the script from the round before would satisfy the check.
        setAreaBytes(*m_frm->txEdit, "");
        // Finds the page that holds the control and shows it, since a control on a hidden page
        // cannot take the focus.
        for (QWidget* page : {m_frm->Pag1, m_frm->Pag2, m_frm->Pag3})
            if (page->isAncestorOf(focus))
                showPage(page);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_frm->txEdit->bytes(), QByteArray("a\r\n"));
        QCOMPARE(m_frm->Pagine->currentWidget(), m_frm->Pag3);
    }
    QCOMPARE(m_frm->txCorpo->toPlainText(), QString("$")); // nothing typed into the body
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestBatch::accessKeysClickTheirButtons_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("Alt+C") << "Pag3" << int(Qt::Key_C) << "btCrea";
    QTest::newRow("Alt+L") << "Pag3" << int(Qt::Key_L) << "btLoad";
    QTest::newRow("Alt+P") << "Pag3" << int(Qt::Key_P) << "btChange";
    QTest::newRow("Alt+S") << "Pag3" << int(Qt::Key_S) << "btSave";
    QTest::newRow("Alt+B") << "Pag3" << int(Qt::Key_B) << "btScr";
    QTest::newRow("Alt+A") << "Pag2" << int(Qt::Key_A) << "btAggiungi";
    QTest::newRow("Alt+O") << "Pag2" << int(Qt::Key_O) << "btAddFolder";
    QTest::newRow("Alt+M") << "Pag2" << int(Qt::Key_M) << "btDelAll";
}

void TestBatch::accessKeysClickTheirButtons()
{
    QFETCH(QString, page);
    QFETCH(int, key);
    QFETCH(QString, clicked);
    auto* button = m_frm->findChild<QPushButton*>(clicked);
    // Each button clicked is seen, and does nothing more: no dialog is answered.
    int clicks = 0;
    // The signal is counted next to whatever the button itself does. The two answers queued below
    // cancel the file or Replace dialog it may open, and the name of the script is empty.
    connect(button, &QPushButton::pressed, this, [&] { ++clicks; });
    m_dialogs->fileAnswers << std::nullopt;
    m_dialogs->modalAnswers << [](QDialog&) { return false; };
    m_frm->Pagine->setCurrentWidget(m_frm->findChild<QWidget*>(page));
    // The focus is on another control of the page, so the button can be pressed only through its
    // access key.
    QWidget* focus = page == "Pag3" ? static_cast<QWidget*>(m_frm->txBatch) : m_frm->elFile;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(clicks, 1);
}

// No two buttons of a page, the Recipe button beside the tabs and the find bar included, share a letter.
void TestBatch::accessKeysAreOnePerPage()
{
    // The letter after the ampersand, in lower case so that "&Yes" and "&y" count as the same key.
    // A caption without one, or with one at its very end, gives a null QChar, which the callers
    // skip or report.
    const auto letterOf = [](const QString& caption) {
        const qsizetype at = caption.indexOf(u'&');
        return at >= 0 && at + 1 < caption.size() ? caption[at + 1].toLower() : QChar();
    };
    for (QWidget* page : {m_frm->Pag1, m_frm->Pag2, m_frm->Pag3, m_frm->Pag4}) {
        // Starts anew for each page, since the same letter may serve on two pages that are not
        // shown together. The Recipe button stands outside the pages and can be reached from all
        // of them, so its letter is taken from the start.
        QMap<QChar, QString> taken;
        taken[letterOf(m_frm->btRecipe->text())] = "btRecipe";
        QList<std::pair<QString, QString>> captions;
        // findChildren goes through all levels below the page, so the buttons of bars inside it
        // are included.
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            captions << std::pair{button->objectName(), button->text()};
        // A label's letter works only if it has a buddy to move the focus to, so other labels are
        // left out.
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->buddy())
                captions << std::pair{label->objectName(), label->text()};
        for (const auto& [name, caption] : captions) {
            const QChar letter = letterOf(caption);
            if (letter.isNull())
                continue;
            // The message names both controls that want the letter.
            QVERIFY2(!taken.contains(letter), qPrintable(name + " and " + taken.value(letter)));
            taken[letter] = name;
        }
    }
    for (QPushButton* button : m_frm->findChildren<QPushButton*>())
        if (button->parentWidget() != m_frm->Pagine)
            QVERIFY2(!letterOf(button->text()).isNull() || !button->isVisibleTo(m_frm.get()),
                qPrintable(button->objectName()));
}

// Work that calls back once it ends: an owner deleted while it runs stops it, waits for it and gets no
// call; one that stays gets its call on the window's thread.
void TestBatch::jobWhoseOwnerWentAwayCallsNothing()
{
    // Makes a work that reports its start, then waits for the cancel and notes whether it came. It
    // holds references to the semaphore and the flag, so both must live until the work has ended;
    // the 10 seconds bound the wait if no cancel arrives.
    const auto untilCancelled = [](QSemaphore& started, std::atomic<bool>& sawCancel) {
        return [&started, &sawCancel](Progress& progress) {
            started.release();
            QDeadlineTimer deadline(10'000); // never hangs the test
            while (!progress.cancelled() && !deadline.hasExpired())
                QThread::msleep(1);
            sawCancel = progress.cancelled();
        };
    };
    // The work signals from its own thread, which is why the flag is atomic and the start goes
    // through a semaphore.
    QSemaphore started;
    std::atomic<bool> sawCancel = false;
    bool called = false;
    auto* owner = new QObject;
    const QPointer<BackgroundJob> job = runInBackground(owner, untilCancelled(started, sawCancel),
        [&](const BackgroundJob::End&) { called = true; });
    // Waits until the work is really running; deleting the owner before that would test a job that
    // had not begun.
    QVERIFY(started.tryAcquire(1, 10'000));
    // The deletion returns only after the work has stopped, so the flag can be read straight away
    // and must be set. The QPointer turns null when the job is deleted along with its owner.
    delete owner;
    QVERIFY(job.isNull());
    QVERIFY(sawCancel);
    QTest::qWait(250); // nothing comes later either
    QVERIFY(!called);

    QObject stays;
    // Empty until the call comes, so waiting for a value is waiting for the call.
    std::optional<BackgroundJob::End> end;
    const QPointer<BackgroundJob> other = runInBackground(
        &stays, untilCancelled(started, sawCancel), [&](const BackgroundJob::End& ended) {
            // The work ran on another thread, but the call has to come on the owner's, so it may
            // touch the owner and the window.
            QCOMPARE(QThread::currentThread(), stays.thread());
            end = ended;
        });
    QVERIFY(started.tryAcquire(1, 10'000));
    other->cancel();
    QTRY_VERIFY(end.has_value());
    // A cancel is reported as an end of its own kind and not as a failure.
    QVERIFY(end->cancelled);
    QVERIFY(!end->failure);
    QTRY_VERIFY(other.isNull()); // a job deletes itself once it has called
}

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
