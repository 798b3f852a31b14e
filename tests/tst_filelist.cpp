// The Files page's ways of adding files by the thousand (Add Folder, dropped folders, pasted names),
// the list's context menu, and names that are not UTF-8. Trees are made in temporary folders.
#include "Batch.h"
#include "FakeDialogs.h"
#include "FileGatherer.h"
#include "FileListView.h"
#include "FolderScan.h"
#include "NaturalOrder.h"
#include "fuzz/PastedNamesCheck.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

namespace {

// The count is part of the text, so the test that expects this must offer exactly two such names
// whichever way it adds them.
const QString NotUtf8Two = QStringLiteral(
    "2 files were left out because their names are not valid UTF-8: a script could not name them.");

// Empty files, and folders for the names that end in "/", below `root`.
void makeTree(const QString& root, const QStringList& entries)
{
    // Parents are made for every file, so a folder needs an entry of its own only when it is to
    // stay empty, as "empty/" or "big/sub/". Calling this again on the same root adds to the tree
    // already there.
    for (const QString& entry : entries) {
        const QString path = root + u'/' + entry;
        if (entry.endsWith(u'/')) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile(path).open(QIODevice::WriteOnly);
        }
    }
}

// A file whose name is given as bytes, which need not be UTF-8.
bool makeRawFile(const QString& folder, const QByteArray& name)
{
    // The name goes to open() as bytes because a QFile takes a QString, and a lone byte such as
    // 0xE9 does not survive in one. Only the folder passes through encodeName.
    const int fd = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Keeps the order of `names` and does not look at the disk, so it builds expected lists as well as
// names to add.
QStringList under(const QString& root, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << root + u'/' + name;
    return paths;
}

} // namespace

// Drives a real batch window whose dialogs are replaced by FakeDialogs: a test queues the answers
// a user would give, triggers an action, then compares the window's file list and the boxes
// recorded. Folders and pasted text are read in the background, so a test calls waitUntilAdded()
// between the action and the comparison. Each test function, and each row of its data, gets a
// fresh window from init().
class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addFolderButtonSitsBesideAddFiles();
    void addFolderReadsTheTreeInOrder_data();
    void addFolderReadsTheTreeInOrder();
    void naturalOrder_data();
    void naturalOrder();
    void linkedFoldersAreReadOnce();
    void unreadableFoldersAreSkippedAndCounted();
    void cancelAddsNothing();
    void progressShowsWhileTheWorkRuns();
    void droppedFolderIsReadLikeAddFolder();
    void pasteAddsLinesThatNameFiles();
    void pastedUrlsWithoutText();
    void contextMenuActions_data();
    void contextMenuActions();
    void contextMenuEnablesWhatApplies();
    void keysActOnEverySelectedRow();
    void namesThatAreNotUtf8AreLeftOut_data();
    void namesThatAreNotUtf8AreLeftOut();
    void namesWithLineBreaksAreLeftOut_data();
    void namesWithLineBreaksAreLeftOut();
    void addFolderSaysWhenNothingMatches();
    void pastedLinesThatNameNothing();
    void hostilePastedTextAddsUp();

private:
    // Waits until whatever was being gathered in the background has been added.
    void waitUntilAdded() { QTRY_VERIFY(!m_frm->findChild<QProgressDialog*>("dlgProgress")); }
    void addFolder(const QString& folder);
    void drop(const QList<QUrl>& urls);
    void paste(const QString& text);
    void select(const QList<int>& rows);
    QStringList boxTexts() const;

    // Declared before m_frm, which is built on it, so that destruction in reverse order would also
    // end the window first.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

// Qt Test runs this before every test function and again for every data row, so no file list,
// filter or recorded box carries over from one row to the next.
void TestFileList::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
    m_frm->show();
    m_frm->Pagine->setCurrentWidget(m_frm->Pag2);
    // Focus and shortcuts need an active window, and the tests press Ctrl+V, Ctrl+C and Delete in
    // the list. If activation times out, the test stops here instead of failing later on a key
    // that went nowhere.
    QApplication::setActiveWindow(m_frm.get());
    QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
}

// The window goes first because it was constructed with a reference to the dialogs.
void TestFileList::cleanup()
{
    m_frm.reset();
    m_dialogs.reset();
}

void TestFileList::addFolder(const QString& folder)
{
    // The answer has to be queued before the click, since the fake dialog is asked for it during
    // the call. The call returns while the folder is still being read, so follow it with
    // waitUntilAdded().
    m_dialogs->fileAnswers << QStringList{folder};
    m_frm->btAddFolderClick();
}

void TestFileList::drop(const QList<QUrl>& urls)
{
    // The data can live on the stack because sendEvent returns only after the event has been
    // handled. Both events go to the viewport, which is the widget of an item view that receives
    // drags.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = m_frm->elFile->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frm->elFile->viewport(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frm->elFile->viewport(), &dropped);
}

void TestFileList::paste(const QString& text)
{
    // Goes through the real clipboard and the real key, so the list's key handling is tested along
    // with the reading of the text.
    QGuiApplication::clipboard()->setText(text);
    m_frm->elFile->setFocus();
    QTest::keyClick(m_frm->elFile, Qt::Key_V, Qt::ControlModifier);
}

void TestFileList::select(const QList<int>& rows)
{
    // Clearing first makes `rows` the whole selection, and an empty list leaves nothing selected.
    // Rows are selected in the order given, so {2, 0} checks that an action does not depend on the
    // order of picking.
    m_frm->elFile->clearSelection();
    for (const int row : rows)
        m_frm->elFile->selectionModel()->select(
            m_frm->elFile->model()->index(row, 0), QItemSelectionModel::Select);
}

QStringList TestFileList::boxTexts() const
{
    QStringList texts;
    // A plain information box without a beep gives its bare text; anything else gets its kind in
    // front. Comparing with a bare text therefore also checks the kind and the silence: a box of
    // kind "warning" saying "x" would come out as "warning: x".
    for (const FakeDialogs::Shown& box : m_dialogs->shown) {
        if (box.kind != "information" || box.beepFirst)
            texts << box.kind + ": " + box.text;
        else
            texts << box.text;
    }
    return texts;
}

void TestFileList::addFolderButtonSitsBesideAddFiles()
{
    QPushButton* addFiles = m_frm->btAggiungi;
    QPushButton* addFolder = m_frm->findChild<QPushButton*>("btAddFolder");
    QVERIFY(addFolder);
    // The "&" that marks the shortcut letter is removed, so the letter can change without breaking
    // the test.
    QCOMPARE(addFolder->text().remove(u'&'), QString("Add Folder..."));
    QCOMPARE(addFolder->size(), addFiles->size());
    QCOMPARE(addFolder->y(), addFiles->y());
    // right() is the last pixel inside the button, so these two strict comparisons mean that the
    // new button overlaps neither neighbour.
    QVERIFY(addFolder->x() > addFiles->geometry().right());
    QVERIFY(addFolder->geometry().right() < m_frm->btDelAll->x());
    QCOMPARE(addFolder->metaObject()->className(), addFiles->metaObject()->className());
    QVERIFY(!addFolder->icon().isNull());
    // Tab must follow the order on screen: Add Files, Add Folder, then the button that comes after
    // them.
    QCOMPARE(addFiles->nextInFocusChain(), addFolder);
    QCOMPARE(addFolder->nextInFocusChain(), m_frm->btDelAll);

    m_dialogs->fileAnswers << std::nullopt; // cancelled
    QTest::mouseClick(addFolder, Qt::LeftButton);
    QCOMPARE(m_dialogs->fileDialogsRun.size(), 1);
    QCOMPARE(m_dialogs->fileDialogsRun[0].title, QString("Select a folder to add:"));
    QCOMPARE(m_dialogs->fileDialogsRun[0].mode, QFileDialog::Directory);
    QVERIFY(m_dialogs->fileDialogsRun[0].dirsOnly);
    waitUntilAdded();
    QVERIFY(m_frm->files().isEmpty());
    QVERIFY(m_dialogs->shown.isEmpty());
}

// The expected lists fix the order: a folder's own files come before its subfolders, so
// "sub2/y.tab" precedes "sub2/deeper/w.tab", and names go by natural order without regard to case,
// giving sub2, Sub3, sub10. Extensions match in either case. Names starting with a dot, whether
// files or folders, are absent even under "All files".
void TestFileList::addFolderReadsTheTreeInOrder_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Mapinfo") << "Mapinfo (*.tab)"
                             << QStringList{"a2.TAB", "a10.tab", "b.tab", "sub2/y.tab", "sub2/deeper/w.tab",
                                    "Sub3/z.tab", "sub10/x.tab"};
    QTest::newRow("AutoCAD") << "AutoCAD (*.dwg)" << QStringList{"Sub3/plan.DWG"};
    QTest::newRow("All files") << "All files (*)"
                               << QStringList{"a2.TAB", "a10.tab", "b.tab", "notes.txt", "sub2/y.tab",
                                      "sub2/deeper/w.tab", "Sub3/plan.DWG", "Sub3/z.tab", "sub10/x.tab"};
}

void TestFileList::addFolderReadsTheTreeInOrder()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    makeTree(dir.path(),
        {"b.tab", "a10.tab", "a2.TAB", "notes.txt", ".hidden.tab", ".git/inside.tab", "sub10/x.tab",
            "sub2/y.tab", "sub2/deeper/w.tab", "Sub3/z.tab", "Sub3/plan.DWG", "empty/"});
    // The filter last picked in the Add Files dialog is the one Add Folder uses.
    m_dialogs->filterToPick = filter;
    // This name does not exist on disk and is added all the same. It shows below that Add Folder
    // appends to the list and does not replace it.
    m_dialogs->fileAnswers = {QStringList{"/kept.tab"}};
    m_frm->btAggiungiClick();
    // Cleared before the filter is checked and the folder dialog runs, so from here on the filter
    // can only come from what the window itself remembers.
    m_dialogs->filterToPick.clear();
    QCOMPARE(m_frm->addFilesFilter(), filter);

    addFolder(dir.path());
    waitUntilAdded();
    QCOMPARE(m_frm->files(), QStringList{"/kept.tab"} + under(dir.path(), expected));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestFileList::naturalOrder_data()
{
    // In each row `first` must sort before `second`. Comparing character by character would fail
    // several: for "x19" and "x100" the shared "1" belongs to the number, and dropping it would
    // leave 9 against 00 and the wrong answer. The numbers past 64 bits must be compared without
    // being converted to an integer.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QList<std::tuple<const char*, const char*, const char*>> rows = {
        {"numbers by value", "file2", "file10"},
        {"case ignored", "File2", "file10"},
        {"case only: upper first", "A", "a"},
        {"letters ignore case", "apple", "Banana"},
        {"fewer leading zeros first", "file1", "file01"},
        {"zeros count after value", "file01", "file2"},
        {"numbers past 64 bits", "n99999999999999999999", "n123456789012345678901"},
        {"digits shared at the start of a number", "x19", "x100"},
        {"later letters before leading zeros", "f07a", "f007b"},
        {"prefix first", "abc", "abc1"},
        {"accented letters ignore case", "\u00e9a", "\u00c9b"},
        {"folders in paths", "/g/sheet9/a", "/g/sheet10/a"},
    };
    for (const auto& [name, first, second] : rows)
        QTest::newRow(name) << QString::fromUtf8(first) << QString::fromUtf8(second);
}

void TestFileList::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Checking both directions and equality guards the consistency a sort relies on. Only the sign
    // counts, but it may not be 0 for names that differ only in case, as in the row "A" and "a".
    QVERIFY(naturalCompare(first, second) < 0);
    QVERIFY(naturalCompare(second, first) > 0);
    QCOMPARE(naturalCompare(first, first), 0);
}

void TestFileList::linkedFoldersAreReadOnce()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.tab", "sub/b.tab"});
    QVERIFY(QFile::link(dir.path(), dir.filePath("sub/up"))); // a loop
    QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("zz"))); // a second way into sub
    QVERIFY(QFile::link(dir.filePath("sub/b.tab"), dir.filePath("c.tab"))); // a link to a file is a file

    addFolder(dir.path());
    waitUntilAdded();
    // "sub" sorts before "zz", so b.tab is listed under its real folder and not as "zz/b.tab". The
    // two folders counted are "sub/up", which leads back to the root, and "zz".
    QCOMPARE(m_frm->files(), under(dir.path(), {"a.tab", "c.tab", "sub/b.tab"}));
    QCOMPARE(boxTexts(), QStringList{"2 folders were reached again through links and read only once."});
}

void TestFileList::unreadableFoldersAreSkippedAndCounted()
{
    // A folder that has gone by the time it is read, through the window.
    addFolder("/nonexistent-vellisk-folder");
    waitUntilAdded();
    // The whole list of boxes is compared, so this also checks that no second box complains about
    // finding no matching file.
    QCOMPARE(boxTexts(), QStringList{"1 folder could not be read and was skipped."});

    // A folder without read permission. Root reads it all the same, so the scan then runs in a child
    // process as "nobody".
    QTemporaryDir dir;
    makeTree(dir.path(), {"open/a.tab", "locked/b.tab", "c.tab"});
    // QTemporaryDir makes its folder for the owner alone. The child running as "nobody" has to
    // enter and list it, hence the rights for others.
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QByteArray locked = QFile::encodeName(dir.filePath("locked"));
    // Done only after the tree is made, since b.tab could not be created in a closed folder by an
    // ordinary user.
    QVERIFY(::chmod(locked.constData(), 0) == 0);
    // Declared after `dir`, so it runs before the temporary folder is removed, which needs
    // "locked" to be readable again.
    const auto unlock = qScopeGuard([&] { ::chmod(locked.constData(), 0700); });
    // Calls the scan directly, with no window or event loop, so that it can also run in a forked
    // child. The locked folder must count once as unreadable, and the other two reasons checked
    // must stay at zero.
    const auto scanIsRight = [&] {
        Progress progress;
        const Gathered gathered = scanFolders({dir.path()}, NameFilter("All files (*)"), progress);
        return gathered.files == under(dir.path(), {"c.tab", "open/a.tab"})
            && gathered.leftOut.unreadable == 1 && !gathered.leftOut.notUtf8 && !gathered.leftOut.readAlready;
    };
    if (geteuid() != 0) {
        QVERIFY(scanIsRight());
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        QSKIP("running as root and there is no user \"nobody\" to read the folder as");
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // If the scan hangs, the signal kills the child, waitpid returns, and WIFEXITED below
        // fails.
        alarm(30); // never hang the test
        // The group is changed first because a process that has given up root may no longer change
        // it. _exit skips destructors, so the child neither unlocks nor deletes the folder its
        // parent still uses.
        _exit(setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0 && scanIsRight() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestFileList::cancelAddsNothing()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.tab", "sub/b.tab"});
    QVERIFY(QFile::link(dir.path(), dir.filePath("sub/up"))); // would be reported

    addFolder(dir.path());
    addFolder(dir.path()); // waits behind the first
    auto* progress = m_frm->findChild<QProgressDialog*>("dlgProgress");
    QVERIFY(progress);
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QString("Cancel"));
    // One click has to end both the running job and the one waiting behind it: no file is listed
    // afterwards, and the link back to the root is not reported.
    cancel->click();
    waitUntilAdded();
    QVERIFY(m_frm->files().isEmpty());
    QVERIFY(m_dialogs->shown.isEmpty());

    addFolder(dir.path()); // the next one runs as usual
    waitUntilAdded();
    QCOMPARE(m_frm->files(), under(dir.path(), {"a.tab", "sub/b.tab"}));
}

void TestFileList::progressShowsWhileTheWorkRuns()
{
    QWidget window;
    window.show();
    FileGatherer gatherer(&window);
    QStringList gathered;
    connect(&gatherer, &FileGatherer::gathered, [&](const QStringList& files) { gathered = files; });
    // Two semaphores make the timing certain: `reported` tells the test that the worker has set
    // its progress, and `released` keeps the worker busy until the dialog has been examined.
    QSemaphore reported, released;
    gatherer.gather([&](Progress& progress) {
        progress.setFolder("/srv/gis/region7");
        progress.addFound(1234);
        reported.release();
        released.tryAcquire(1, 10'000); // never hangs the test
        return Gathered{{"/srv/gis/region7/a.tab"}, {}};
    });
    // The dialog exists, though hidden, as soon as work is queued, and is gone once the work has
    // been handed over. waitUntilAdded() depends on this, as it looks for the object and not for a
    // visible window.
    auto* dialog = window.findChild<QProgressDialog*>("dlgProgress");
    QVERIFY(dialog);
    QVERIFY(!dialog->isVisible()); // not for work that ends within half a second
    QVERIFY(reported.tryAcquire(1, 10'000));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 2500); // after half a second; the event loop runs meanwhile
    // The count is written as the user's locale writes it, for example 1,234 in US English, so the
    // expected text is built the same way.
    QTRY_COMPARE(dialog->labelText(),
        QString("Files found: %1\nReading: /srv/gis/region7").arg(QLocale().toString(1234)));
    QVERIFY(gathered.isEmpty());
    released.release();
    QTRY_VERIFY(!window.findChild<QProgressDialog*>("dlgProgress"));
    QCOMPARE(gathered, QStringList{"/srv/gis/region7/a.tab"});
}

void TestFileList::droppedFolderIsReadLikeAddFolder()
{
    QTemporaryDir dir;
    // The default filter takes only *.tab. "skip.dwg" is found by reading the folder and is
    // dropped, while "loose.dwg" is dropped on the list by itself and is taken whatever the
    // filter.
    makeTree(dir.path(), {"gis/a.tab", "gis/skip.dwg", "gis/sub/b.TAB", "loose.dwg"});
    drop({QUrl::fromLocalFile(dir.filePath("gis")), QUrl::fromLocalFile(dir.filePath("loose.dwg"))});
    // Compared before any waiting: single files are added within the drop event itself, so they
    // come ahead of the folder's files even though the folder was first in the drop.
    QCOMPARE(m_frm->files(), QStringList{dir.filePath("loose.dwg")}); // files at once, as before
    waitUntilAdded();
    QCOMPARE(m_frm->files(), under(dir.path(), {"loose.dwg", "gis/a.tab", "gis/sub/b.TAB"}));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestFileList::pasteAddsLinesThatNameFiles()
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // "big/f4.tab" is never pasted. It is there to show that reading the whole folder does not add
    // files nobody named.
    makeTree(d,
        {"big/f1.tab", "big/f2.tab", "big/f3.tab", "big/f4.tab", "big/sub/", "small/only.tab",
            "with space.tab"});
    QVERIFY(QFile::link(d + "/big/f1.tab", d + "/big/link.tab"));
    QVERIFY(QFile::link(d + "/big/nowhere.tab", d + "/big/dangling.tab"));
    // More than a few lines in "big", so that folder is read as a whole; one line in "small".
    const QString text = QStringList{d + "/big/f1.tab", QUrl::fromLocalFile(d + "/with space.tab").toString(),
        d + "/big/f2.tab\r", "", "   ", d + "/big/missing.tab", "big/f3.tab", d + "/big/sub",
        d + "/big/f3.tab", d + "/big/link.tab", d + "/big/dangling.tab", d + "/big/f1.tab",
        "https://example.org/x.tab", d + "/small/only.tab"}
                             .join(u'\n');
    paste(text);
    waitUntilAdded();
    QCOMPARE(m_frm->files(),
        under(d,
            {"big/f1.tab", "with space.tab", "big/f2.tab", "big/f3.tab", "big/link.tab", "big/f1.tab",
                "small/only.tab"}));
    QCOMPARE(boxTexts(), QStringList{"5 lines were skipped because they do not name existing files."});
}

void TestFileList::pastedUrlsWithoutText()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.tab"});
    auto* mime = new QMimeData; // as a file manager copies files
    mime->setUrls(
        {QUrl::fromLocalFile(dir.filePath("a.tab")), QUrl::fromLocalFile(dir.filePath("gone.tab"))});
    // The clipboard takes ownership of the data, so it must be neither deleted here nor placed on
    // the stack.
    QGuiApplication::clipboard()->setMimeData(mime);
    m_frm->elFile->setFocus();
    QTest::keyClick(m_frm->elFile, Qt::Key_V, Qt::ControlModifier);
    waitUntilAdded();
    QCOMPARE(m_frm->files(), QStringList{dir.filePath("a.tab")});
    QCOMPARE(boxTexts(), QStringList{"1 line was skipped because it does not name an existing file."});
}

void TestFileList::contextMenuActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("clipboard");
    // These paths are only text: addFiles() does not require the files to exist.
    const QStringList abcd{"/a", "/b", "/c", "/d"};
    // The rows are picked out of order on purpose. Removing 3, 0 and 1 one after another in that
    // order would take /d, /a and then /c, because /b has moved up to row 0; the right result
    // keeps /c.
    QTest::newRow("Delete") << "actDelete" << abcd << QList<int>{3, 0, 1} << QStringList{"/c"} << "";
    QTest::newRow("Delete, nothing selected") << "actDelete" << abcd << QList<int>{} << abcd << "";
    QTest::newRow("Remove All") << "actRemoveAll" << abcd << QList<int>{1} << QStringList{} << "";
    // "File2" and "file2" differ only in case, so upper case comes first, and both precede
    // "file10" by value.
    QTest::newRow("Sort by name") << "actSortByName"
                                  << QStringList{"/g/file10", "/g/File2", "/g/file1", "/f/z", "/g/file2"}
                                  << QList<int>{}
                                  << QStringList{"/f/z", "/g/file1", "/g/File2", "/g/file2", "/g/file10"}
                                  << "";
    // The first of each name stays where it is and later repeats go. Case counts here, unlike in
    // most of the sorting, because "/A" and "/a" can be two different files.
    QTest::newRow("Remove duplicates") << "actRemoveDuplicates" << QStringList{"/b", "/a", "/b", "/A", "/a"}
                                       << QList<int>{} << QStringList{"/b", "/a", "/A"} << "";
    // Names are copied in list order, not in the order picked, and each ends with a line break.
    // With nothing selected all are copied, whereas Delete with nothing selected removes none.
    QTest::newRow("Copy names, selected") << "actCopyNames" << abcd << QList<int>{2, 0} << abcd << "/a\n/c\n";
    QTest::newRow("Copy names, none selected")
        << "actCopyNames" << abcd << QList<int>{} << abcd << "/a\n/b\n/c\n/d\n";
}

void TestFileList::contextMenuActions()
{
    QFETCH(QString, action);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, expected);
    QFETCH(QString, clipboard);
    // Set before the action so that text left by an earlier row cannot pass for this row's result.
    QGuiApplication::clipboard()->setText("");
    m_frm->addFiles(names);
    select(selected);
    auto* act = m_frm->elFile->findChild<QAction*>(action);
    QVERIFY(act);
    act->trigger();
    QCOMPARE(m_frm->files(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestFileList::contextMenuEnablesWhatApplies()
{
    using Items = QList<std::pair<QString, bool>>;
    // The menu's items as it opens; it is closed at once.
    const auto menuShown = [this] {
        // Shared with the timer's callback, which may still run after this lambda has returned if
        // no menu opened.
        auto items = std::make_shared<Items>();
        // Has to be set before the event is sent: the open menu runs inside sendEvent, and this
        // callback is what closes it. If no menu appears, the list stays empty and the comparison
        // fails.
        QTimer::singleShot(0, m_frm.get(), [items] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                *items << std::pair{action->text(), action->isEnabled()};
            menu->close();
        });
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, {5, 5}, m_frm->elFile->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_frm->elFile->viewport(), &event);
        return *items;
    };
    QCOMPARE(menuShown(),
        (Items{{"Delete", false}, {"Remove All", false}, {"Sort by name", false},
            {"Remove duplicates", false}, {"Copy names", false}}));
    // With files but no selection only Delete stays off, because the other four can work on the
    // whole list.
    m_frm->addFiles({"/a", "/b"});
    QCOMPARE(menuShown(),
        (Items{{"Delete", false}, {"Remove All", true}, {"Sort by name", true}, {"Remove duplicates", true},
            {"Copy names", true}}));
    select({1});
    QCOMPARE(menuShown().first(), (std::pair<QString, bool>{"Delete", true}));
}

void TestFileList::keysActOnEverySelectedRow()
{
    QCOMPARE(m_frm->elFile->selectionMode(), QAbstractItemView::ExtendedSelection);
    m_frm->addFiles({"/a", "/b", "/c", "/d", "/e"});
    m_frm->elFile->setFocus();
    select({1, 3, 4});
    QTest::keyClick(m_frm->elFile, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("/b\n/d\n/e\n"));
    // Removes the same three rows, which also shows that copying left the selection alone.
    QTest::keyClick(m_frm->elFile, Qt::Key_Delete);
    QCOMPARE(m_frm->files(), (QStringList{"/a", "/c"}));
    select({});
    QTest::keyClick(m_frm->elFile, Qt::Key_Delete);
    QCOMPARE(m_frm->files(), (QStringList{"/a", "/c"}));
}

void TestFileList::namesThatAreNotUtf8AreLeftOut_data()
{
    QTest::addColumn<QString>("way");
    for (const char* way : {"Add Files", "Add Folder", "drop", "paste"})
        QTest::newRow(way) << QString(way);
}

void TestFileList::namesThatAreNotUtf8AreLeftOut()
{
    QFETCH(QString, way);
    QTemporaryDir dir;
    makeTree(dir.path(), {"good.tab"});
    // In UTF-8 the byte 0xE9 starts a sequence of three, and "." cannot continue it, so the name
    // is invalid. The same holds for 0xE8 below.
    QVERIFY(makeRawFile(dir.path(), "caf\xe9.tab"));
    QVERIFY(makeRawFile(dir.path(), "caf\xe8.tab"));
    // Declared after `dir`, so the two files are unlinked by their bytes before the temporary
    // folder is removed.
    const auto removeRaw = qScopeGuard([&] { // QTemporaryDir cannot name them either
        for (const char* name : {"/caf\xe9.tab", "/caf\xe8.tab"})
            ::unlink((QFile::encodeName(dir.path()) + name).constData());
    });
    const QString good = dir.filePath("good.tab");
    // How the two names come back as text, and as URLs with their bytes.
    const QString lost = dir.filePath(QString::fromUtf8("caf\xe9.tab"));
    QCOMPARE(lost, dir.filePath(QString::fromUtf8("caf\xe8.tab"))); // the fault: both read as caf\uFFFD.tab
    const QByteArray base = QUrl::fromLocalFile(dir.path()).toEncoded();
    // Percent-encoding carries the original bytes, so as URLs the two names stay distinct where
    // their texts do not.
    const QList<QUrl> urls{QUrl::fromEncoded(base + "/caf%E9.tab"), QUrl::fromEncoded(base + "/caf%E8.tab")};

    if (way == "Add Files") {
        // A file dialog returns names as text, so both files arrive as the same damaged name and
        // must still count as two.
        m_dialogs->fileAnswers << QStringList{good, lost, lost};
        m_frm->btAggiungiClick();
    } else if (way == "Add Folder") {
        addFolder(dir.path());
    } else if (way == "drop") {
        drop({QUrl::fromLocalFile(good), urls[0], urls[1]});
    } else {
        // One name comes as a URL with its bytes and the other as damaged text. Both must be
        // reported as not UTF-8, and not as lines that name no file.
        paste(good + "\n" + urls[0].toString(QUrl::FullyEncoded) + "\n" + lost + "\n");
    }
    waitUntilAdded();
    QCOMPARE(m_frm->files(), QStringList{good});
    QCOMPARE(boxTexts(), QStringList{NotUtf8Two});
}

void TestFileList::namesWithLineBreaksAreLeftOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("leftOut");
    // Three of the ways are given only the first three names. Add Folder alone reaches "in.tab",
    // whose own name is harmless but whose path holds a line break, so it counts one more.
    QTest::newRow("Add Files") << "Add Files" << 2;
    QTest::newRow("Add Folder") << "Add Folder" << 3; // with the file in the folder holding a line break
    QTest::newRow("drop") << "drop" << 2;
    QTest::newRow("paste") << "paste" << 2;
}

void TestFileList::namesWithLineBreaksAreLeftOut()
{
    QFETCH(QString, way);
    QFETCH(int, leftOut);
    QTemporaryDir dir;
    // In a .bat, the first would put a line "del x.tab" of its own.
    const QStringList names{"good.tab", "evil\ndel x.tab", "cr\r.tab", "folder\nbreak/in.tab"};
    makeTree(dir.path(), names);
    const QStringList paths = under(dir.path(), names);
    if (way == "Add Files") {
        m_dialogs->fileAnswers << paths.first(3);
        m_frm->btAggiungiClick();
    } else if (way == "Add Folder") {
        addFolder(dir.path());
    } else if (way == "drop") {
        drop({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]), QUrl::fromLocalFile(paths[2])});
    } else {
        // As URLs the line breaks are %0A and %0D; a carriage return inside a line is taken as it is.
        paste(paths[0] + "\n" + QUrl::fromLocalFile(paths[1]).toString(QUrl::FullyEncoded) + "\n" + paths[2]
            + "\n");
    }
    waitUntilAdded();
    QCOMPARE(m_frm->files(), QStringList{paths[0]});
    QCOMPARE(boxTexts(),
        QStringList{QStringLiteral("%1 files were left out because their names hold a line break (or a NUL): "
                                   "in a script each would split a line in two, and its second part would "
                                   "run as a command of its own.")
                        .arg(leftOut)});
}

void TestFileList::addFolderSaysWhenNothingMatches()
{
    QTemporaryDir dir;
    makeTree(dir.path(), {"notes.txt", "sub/plan.dwg"});
    // No filter has been picked in this window, so the default one for *.tab applies and is named
    // in the message.
    addFolder(dir.path());
    waitUntilAdded();
    QVERIFY(m_frm->files().isEmpty());
    QCOMPARE(boxTexts(),
        QStringList{QStringLiteral("No file in %1 matches the filter \"Mapinfo (*.tab)\".").arg(dir.path())});
    // A folder with a match says nothing.
    m_dialogs->shown.clear();
    // Adds a match to the same tree. Its extension is in upper case and the folder is still not
    // reported as having none.
    makeTree(dir.path(), {"sub/a.TAB"});
    addFolder(dir.path());
    waitUntilAdded();
    QCOMPARE(m_frm->files(), QStringList{dir.filePath("sub/a.TAB")});
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestFileList::pastedLinesThatNameNothing()
{
    // Lines that once crashed the window ("file:": a path without a slash) or cut a name at -1 ("file:a").
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.tab"});
    paste(QStringList{"file:", "file:a", "file://", "file:///", "file:%00", "FILE:../a.tab",
        dir.filePath("a.tab"), "file:///tmp/%00x", "file:" + dir.filePath("a.tab")}
              .join(u'\n'));
    waitUntilAdded();
    // The nine lines have to add up: two name a.tab, as a plain path and as "file:" with a single
    // slash, six are skipped and one is left out for its NUL.
    QCOMPARE(m_frm->files(), (QStringList{dir.filePath("a.tab"), dir.filePath("a.tab")}));
    // Both remarks come in one box, one to a line, so a paste never opens a box for each reason.
    QCOMPARE(boxTexts(),
        QStringList{"6 lines were skipped because they do not name existing files.\n1 file was left out "
                    "because its name holds a line break (or a NUL): in a script it would split a line in "
                    "two, and its second part would run as a command of its own."});
}

void TestFileList::hostilePastedTextAddsUp()
{
    // The fuzz target's checks, over random and hostile lines, in every build.
    QTemporaryDir dir;
    makeTree(dir.path(), {"a.tab", "b c.tab", "d/e.tab", "it's.tab"});
    const QByteArray root = QFile::encodeName(dir.path());
    // The pieces join into broken URLs, bad escapes, invalid UTF-8 and several lines at once. With
    // `root` among them, some texts also lead to the files that exist.
    const QList<QByteArray> pieces{"file:", "file:a", "file://", "file:///", "%00", "%0A", "%0d", "%E9", "%",
        "/", "//", "..", ".", "a.tab", "b c.tab", "d/", "e.tab", "it's.tab", "\r", " ", "\t", "\xff", "\xc3",
        "\xe2\x82", "\xed\xa0\x80", "\x00", "\n", "https://x/", "file://host/", root + "/",
        "file://" + root + "/", "?", "#", "~"};
    // The seed is fixed, so a run that fails can be repeated with the same texts.
    std::mt19937 random(20);
    // Gives 0 to count - 1, so `count` must be at least 1. pick(12) below yields 0 to 11 pieces,
    // which includes an empty text.
    const auto pick
        = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    for (int i = 0; i < 3000; ++i) {
        QByteArray text;
        const std::size_t count = pick(12);
        for (std::size_t k = 0; k < count; ++k)
            text += pieces[qsizetype(pick(std::size_t(pieces.size())))];
        // True six times in the 3000 rounds, at 0, 500 and so on up to 2500. Each adds a name of
        // 100,000 characters or more followed by 5,001 slashes.
        if (i % 500 == 0)
            text += QByteArray(100'000 + i, 'x') + '/' + QByteArray(5000, '/'); // very long lines
        const QString fault = pastedNamesFault(QString::fromUtf8(text));
        // An empty answer means that the checks held. Otherwise the text is printed
        // percent-encoded, so that control characters and invalid bytes can be read from the log,
        // and the test ends at this first fault.
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault + " for " + text.toPercentEncoding("/:")));
    }
}

// Supplies a main() with a QApplication, which the widgets need. The .moc file has to be included
// here because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
