#include "AreaBytes.h"
#include "AreaLimits.h"
#include "Batch.h"
#include "FakeDialogs.h"
#include "OutputArea.h"
#include "ProgressBox.h"
#include "ScriptFile.h"
#include "SetAside.h"
#include "Sostituisci.h"
#include "TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Every byte from 0x80 to 0xFF, which windows-1252 all reads and writes back.
QByteArray highBytes()
{
    QByteArray bytes;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end. It yields 128 bytes.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes;
}

// Writes beyond `limit` bytes fail in this process, as on a full disk, while it lives.
class FileSizeLimit {
public:
    // Lowers only the soft limit and leaves the hard one as it was, since an unprivileged process
    // may raise its soft limit again but not its hard one.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored before the limit
        // drops, a write past the limit fails with an error the program can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from a copy keeps rlim_max at its present value.
        rlimit lower = m_saved;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        // The limit goes back up before the handler does, so at no moment is the low limit in
        // force with the default action.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The limit and the handler found at construction, put back by the destructor.
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TestScriptFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void largeTextsKeepOnlyTheNewestUndoStep_data();
    void largeTextsKeepOnlyTheNewestUndoStep();
    void largeTextsSetAsideComeBackThroughUndo_data();
    void largeTextsSetAsideComeBackThroughUndo();

    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void overwriteIsAskedFirst_data();
    void overwriteIsAskedFirst();
    void saveAfterCreateWritesTheGeneratedLines();
    void loadKeepsOrMendsLineBreaks_data();
    void loadKeepsOrMendsLineBreaks();
    void emptiedAreaSavesAnEmptyFile();
    void loadThenSaveKeepsEveryByte_data();
    void loadThenSaveKeepsEveryByte();
    void loadCancelledLeavesTheAreaAsItWas();
    void aLoadBegunBeforeTheWindowLoadsAsLoadFileDoes_data();
    void aLoadBegunBeforeTheWindowLoadsAsLoadFileDoes();
    void charactersTheEncodingCannotHoldAreAskedAbout();
    void lineBreaksAndEncodingRoundTrip_data();
    void lineBreaksAndEncodingRoundTrip();
    void createWritesTheChosenLineBreaksAndWorkspaceEncoding();
    void formatTravelsWithTheTextThroughUndo_data();
    void formatTravelsWithTheTextThroughUndo();
    void unsavedTextIsTold();
    void saveCancelledWritesAllOrNothing();
    void generatedShellScriptRunsInBash();
    void tooLargeFileIsRefused();
    void relativeNamesAreInTheCurrentFolder();
    void failedSavesKeepTheOldFile_data();
    void failedSavesKeepTheOldFile();
    void fullDiskKeepsTheOldFile();
    void saveKeepsLinksAndPermissions();
    void browseSetsTheNameOnlyWhenChosen();
    void browseDialogAddsTheDefaultExtension();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Goes the way a user does: the handler takes the name from the txBatch field, so the field
    // must be set first. The name stays there for a later btSaveClick.
    void loadFrom(const QString& file)
    {
        m_frm->txBatch->setText(file);
        m_frm->btLoadClick();
    }
    // Leaves the name in the field too. If the file exists, the test must have queued an answer to
    // the overwrite question.
    void saveTo(const QString& file)
    {
        m_frm->txBatch->setText(file);
        m_frm->btSaveClick();
    }
    // Picks the entry that stands for `value`, as the user does.
    static void choose(QComboBox* box, int value)
    {
        // findData turns the value into an index, so the tests do not depend on the order of the
        // entries.
        box->setCurrentIndex(box->findData(value));
        // Qt emits activated only when the user picks an entry, not on setCurrentIndex, so the
        // signal is sent by hand.
        emit box->activated(box->currentIndex());
    }
    // Sends the key to the text area with Ctrl by default, so press(Qt::Key_Z) is undo and
    // press(Qt::Key_Y) is redo.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(m_frm->txEdit, Qt::Key(key), modifiers);
    }
    // The two choices show `format`, and it is the shown text's.
    void verifyFormatShown(const TextFormat& format)
    {
        // A failing QCOMPARE returns from this helper only. The test is marked as failed, but the
        // calling function goes on to its next line.
        QCOMPARE(m_frm->txEdit->format(), format);
        QCOMPARE(m_frm->cbEncoding->currentData().toInt(), int(format.encoding));
        QCOMPARE(m_frm->cbLineBreaks->currentData().toInt(), int(format.lineBreaks));
    }

    // Members are destroyed in reverse order, so the form goes before the dialogs it was built on,
    // and the folder goes last. cleanup keeps the same order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestScriptFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // What the program keeps a while (texts set aside, copies of old bytes) stays in the test's folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path("cache")));
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
}

void TestScriptFiles::cleanup()
{
    scriptfile::setAsideFault = scriptfile::SetAsideFault::None;
    m_frm.reset();
    m_dialogs.reset();
    m_dir.reset();
}

void TestScriptFiles::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("load without a name") << "load"
                                         << ""
                                         << "Specify filename.";
    QTest::newRow("save without a name") << "save"
                                         << ""
                                         << "Specify filename.";
    QTest::newRow("load of a missing file") << "load"
                                            << "missing.wor"
                                            << "Il file indicato non esiste.";
    // A folder exists on disk but is refused with the same words as a missing file.
    QTest::newRow("load of a folder") << "load"
                                      << "folder"
                                      << "Il file indicato non esiste.";
}

void TestScriptFiles::refusalsChangeNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, text);
    // Made for every row, though only one names it, so that the listing at the end is the same for
    // all.
    QDir(m_dir->path()).mkdir("folder");
    setAreaBytes(*m_frm->txEdit, "kept\n");
    // An empty name must reach the form as it is; path() would join it to the folder and the row
    // would no longer test a missing name.
    m_frm->txBatch->setText(name.isEmpty() ? name : path(name));
    if (action == "load")
        m_frm->btLoadClick();
    else
        m_frm->btSaveClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("warning"));
    QCOMPARE(m_dialogs->shown[0].title, QString("Warning"));
    QCOMPARE(m_dialogs->shown[0].text, text);
    QVERIFY(m_dialogs->shown[0].beepFirst);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("kept\n"));
    // The folder made above is still the only entry, so a refused save left no file behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
}

void TestScriptFiles::overwriteIsAskedFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("after");
    // The new text is shorter than the old one, so a save that wrote over the old bytes without
    // cutting the file would leave a tail and fail the comparison.
    QTest::newRow("yes") << true << QByteArray("new\r\n");
    QTest::newRow("no") << false << QByteArray("old file, longer than the new text\r\n");
}

void TestScriptFiles::overwriteIsAskedFirst()
{
    QFETCH(bool, yes);
    QFETCH(QByteArray, after);
    const QString file = path("script.wor");
    writeFile(file, "old file, longer than the new text\r\n");
    setAreaBytes(*m_frm->txEdit, "new\r\n");
    // Queued before saving, because the question is asked and answered inside btSaveClick.
    m_dialogs->confirmAnswers = {yes};
    saveTo(file);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("confirm"));
    QCOMPARE(m_dialogs->shown[0].title, QString("Confirm"));
    QCOMPARE(m_dialogs->shown[0].text, QString("File already exists,\nOverwrite ?"));
    QVERIFY(m_dialogs->shown[0].beepFirst);
    QCOMPARE(readFile(file), after);
}

void TestScriptFiles::saveAfterCreateWritesTheGeneratedLines()
{
    const QString file = path("tab2mif.wor");
    // The path need not exist: Create only puts names into the text.
    m_frm->addFiles({"/gis/roads.tab"});
    m_frm->txTesta->setPlainText("Set progressbars off");
    // For /gis/roads.tab, %$! becomes the full path and $ the bare name, so the last line comes
    // out as Export "roads". The empty line in the middle must survive.
    m_frm->txCorpo->setPlainText("Open Table \"%$!\" Interactive\n\nExport \"$\"");
    m_frm->txBatch->setText(file);
    m_frm->btCreaClick();
    m_frm->btSaveClick();
    // The .wor name brings the three header lines, ahead of the head text. The lines end in CR LF
    // although the fields were filled with LF.
    QCOMPARE(readFile(file),
        QByteArray("!Workspace\r\n!Version 500\r\n!Charset WindowsLatin1\r\n"
                   "Set progressbars off\r\nOpen Table \"/gis/roads.tab\" Interactive\r\n"
                   "\r\nExport \"roads\"\r\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

// Text with one kind of break, LF or CR LF, is kept. A lone CR, or a mixture, turns every break
// into CR LF.
void TestScriptFiles::loadKeepsOrMendsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("loaded");
    QTest::newRow("LF kept") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
    // LF followed by CR is not one break but two: the LF ends the line with a, the CR ends an
    // empty line, and both become CR LF.
    QTest::newRow("LF then CR is two") << QByteArray("a\n\rb\n") << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QByteArray("a\r\nb\r\nc\r\nd");
}

void TestScriptFiles::loadKeepsOrMendsLineBreaks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, loaded);
    const QString in = path("in.txt"), out = path("out.txt");
    writeFile(in, bytes);
    // A file list and a body are set so the test can show that loading replaces the text area and
    // nothing else.
    m_frm->addFiles({"/kept"});
    m_frm->txCorpo->setPlainText("body");
    loadFrom(in);
    QCOMPARE(m_frm->txEdit->bytes(), loaded);
    QCOMPARE(m_frm->files(), QStringList{"/kept"});
    QCOMPARE(m_frm->txCorpo->toPlainText(), QString("body"));
    saveTo(out);
    // Saved under another name, the file holds the mended text, not the bytes first read.
    QCOMPARE(readFile(out), loaded);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::emptiedAreaSavesAnEmptyFile()
{
    const QString file = path("empty.bat");
    setAreaBytes(*m_frm->txEdit, "something");
    // Emptied by selecting and pressing Delete, as a user would, rather than by setting an empty
    // text.
    m_frm->txEdit->selectAll();
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_Delete);
    saveTo(file);
    // Checked apart from the content, so that a save that wrote nothing at all cannot pass for an
    // empty file.
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(readFile(file), QByteArray());
}

void TestScriptFiles::loadThenSaveKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Holds UTF-8 sequences of two, three and four bytes.
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba\r\nline\r\n");
    // The literal is cut after \xbf because a hex escape takes in every hex digit that follows,
    // and c, a and f are hex digits.
    QTest::newRow("utf-8 with byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                              "caf\xc3\xa9\r\n");
    // 0xE9 followed by a space is not valid UTF-8, so the bytes cannot be read as that; highBytes
    // adds the whole upper half of the code page.
    QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80 ") + highBytes() + "\r\nend\r\n";
    QTest::newRow("no final line break") << QByteArray("a\r\nb");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("byte-order mark alone") << QByteArray("\xef\xbb\xbf");
    // Characters that text widgets may turn into plain spaces or line ends; here they must come
    // back as they were. The literals are cut because b and c are hex digits.
    QTest::newRow("no-break space and line separator") << QByteArray("a\xc2\xa0"
                                                                     "b\xe2\x80\xa8"
                                                                     "c\r\n");
    QTest::newRow("control characters") << QByteArray("\t\x01\x1b[0m\x0c\r\n");
    // The length is given because the constructor would otherwise stop at the first NUL: 6 letters
    // and digits, 2 NULs, one \x01 and CR LF make 11.
    QTest::newRow("NUL bytes") << QByteArray("AC1015\0\0\x01\r\n", 11);
    // The mark U+FEFF stands in the middle of this text, where it is content and not a byte-order
    // mark, so it must not be dropped.
    QTest::newRow("separators and noncharacters") << QByteArray("a\xe2\x80\xa9"
                                                                "b\xef\xb7\x90\xef\xb7\x91\xef\xbb\xbf"
                                                                "c\xe2\x80\xa8\r\n");
    QTest::newRow("LF only") << QByteArray("#!/bin/bash\necho ok\n");
}

void TestScriptFiles::loadThenSaveKeepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("script.scr");
    writeFile(file, bytes);
    loadFrom(file);
    // Saving goes to the file just loaded, so the overwrite question comes up and needs its Yes.
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(m_dialogs->shown.size(), 1); // the overwrite question only
}

void TestScriptFiles::loadCancelledLeavesTheAreaAsItWas()
{
    const QString file = path("large.txt");
    // Each line is 45 bytes, so the file is about 90 MB, which gives the progress box time to
    // appear and take the Escape.
    writeFile(file, QByteArray("Open Table \"/srv/gis/sheet.tab\" Interactive\r\n").repeated(2'000'000));
    const QByteArray before = "kept\r\n";
    setAreaBytes(*m_frm->txEdit, before);
    m_frm->txBatch->setText(file);
    QVERIFY(pressEscapeInTheProgressBox(*m_frm, [&] { m_frm->btLoadClick(); }));
    QCOMPARE(m_frm->txEdit->bytes(), before);
    QVERIFY(m_dialogs->shown.isEmpty());
    // The first text put into an empty area leaves no undo step, so a step found here would come
    // from the cancelled load.
    QVERIFY(!m_frm->txEdit->canUndo());
}

void TestScriptFiles::aLoadBegunBeforeTheWindowLoadsAsLoadFileDoes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("UTF-8, CR LF") << QByteArray("Open Table \"caf\xC3\xA9.tab\"\r\n").repeated(1000);
    QTest::newRow("UTF-8, LF, no break at the end") << QByteArray("a\nb\n\0c");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx\r\n");
    QTest::newRow("windows-1252: read again") << QByteArray("caf\xE9\r\n").repeated(1000);
    QTest::newRow("mixed line breaks: read again") << QByteArray("a\r\nb\nc\rd");
    QTest::newRow("empty") << QByteArray();
}

// The text, its format and what the window says are those of Load File with the same name.
void TestScriptFiles::aLoadBegunBeforeTheWindowLoadsAsLoadFileDoes()
{
    QFETCH(QByteArray, file);
    const QString name = path("script.wor");
    writeFile(name, file);
    loadFrom(name);
    const QByteArray loaded = m_frm->txEdit->bytes().toByteArray();
    const TextFormat format = m_frm->txEdit->format();
    const QString status = m_frm->lbStatus->text();

    TBatchFrm fresh(*m_dialogs);
    fresh.openScript(name, StartedLoad::begin(name));
    QVERIFY(fresh.txEdit->bytes() == loaded);
    QCOMPARE(fresh.txEdit->format(), format);
    QCOMPARE(fresh.lbStatus->text(), status);
    QVERIFY(m_dialogs->shown.isEmpty());
    // One given up on while it reads stops and is waited for.
    StartedLoad::begin(name).reset();
}

void TestScriptFiles::charactersTheEncodingCannotHoldAreAskedAbout()
{
    const QString file = path("old.wor");
    const QByteArray old("caf\xe9\r\n");
    writeFile(file, old);
    loadFrom(file);
    // The area holds UTF-8 whatever the file's encoding: the single byte 0xE9 on disk is two bytes
    // here.
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("café\r\n"));

    // The euro sign fits windows-1252.
    setAreaBytes(*m_frm->txEdit, m_frm->txEdit->bytes().toByteArray() + "\r\n€");
    // One answer is enough: the overwrite question is the only one, as the euro sign becomes the
    // byte 0x80.
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QByteArray("caf\xe9\r\n\r\n\x80"));

    // A Polish letter does not: No keeps the file as it was.
    setAreaBytes(*m_frm->txEdit, "łódź");
    // The questions come in this order: Yes to overwriting, then No to saving as UTF-8.
    m_dialogs->confirmAnswers = {true, false};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QByteArray("caf\xe9\r\n\r\n\x80"));
    QVERIFY(m_dialogs->shown.last().text.contains("UTF-8"));

    m_dialogs->confirmAnswers = {true, true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QString::fromUtf8("łódź").toUtf8());
    // One question from the first save and two from each of the next two saves make five.
    QCOMPARE(m_dialogs->shown.size(), 5);
    // The text is UTF-8 from now on, as its file is; the text before it keeps its own encoding.
    verifyFormatShown({scriptfile::Encoding::Utf8, scriptfile::LineBreaks::CrLf});
    QVERIFY(!m_frm->document().unsaved());
    m_frm->txEdit->setFocus();
    // One undo returns to the text before the Polish one, and with it to windows-1252; redo brings
    // UTF-8 back.
    press(Qt::Key_Z);
    verifyFormatShown({scriptfile::Encoding::Windows1252, scriptfile::LineBreaks::CrLf});
    press(Qt::Key_Y);
    verifyFormatShown({scriptfile::Encoding::Utf8, scriptfile::LineBreaks::CrLf});
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    // The sixth dialog is the overwrite question alone. The text is already UTF-8, so the encoding
    // is not asked about again.
    QCOMPARE(m_dialogs->shown.size(), 6);
    // Brings the count back to five, so the next save, with its single question, ends at six
    // again.
    m_dialogs->shown.removeLast();

    // Text typed into an emptied area is UTF-8 whatever was loaded before.
    writeFile(file, old);
    loadFrom(file);
    m_frm->txEdit->selectAll();
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_Delete);
    // Built by hand so that the key event carries the text é itself, which is what the area
    // inserts.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(m_frm->txEdit, &typed);
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    // Two bytes are UTF-8 for é; windows-1252, the encoding of the loaded file, would have given
    // the single byte 0xE9.
    QCOMPARE(readFile(file), QByteArray("\xc3\xa9"));
    QCOMPARE(m_dialogs->shown.size(), 6);
}

void TestScriptFiles::lineBreaksAndEncodingRoundTrip_data()
{
    using scriptfile::Encoding;
    using scriptfile::LineBreaks;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("shownLineBreaks");
    QTest::addColumn<int>("shownEncoding");
    QTest::addColumn<int>("chosenLineBreaks"); // -1: left as shown
    QTest::addColumn<int>("chosenEncoding");
    QTest::addColumn<QByteArray>("saved");
    // No entry has a negative value, so the test can tell "leave it" from a real choice with a
    // check for >= 0.
    const int asShown = -1;
    const int lf = int(LineBreaks::Lf), crLf = int(LineBreaks::CrLf);
    const int utf8 = int(Encoding::Utf8), bom = int(Encoding::Utf8WithBom),
              latin = int(Encoding::Windows1252);
    QTest::newRow("LF kept") << QByteArray("echo a\necho b\n") << lf << utf8 << asShown << asShown
                             << QByteArray("echo a\necho b\n");
    QTest::newRow("LF made CR LF") << QByteArray("a\nb\n") << lf << utf8 << crLf << asShown
                                   << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF made LF") << QByteArray("a\r\n\r\nb") << crLf << utf8 << lf << asShown
                                   << QByteArray("a\n\nb");
    QTest::newRow("UTF-8 given a BOM") << QByteArray("caf\xc3\xa9\n") << lf << utf8 << asShown << bom
                                       << QByteArray("\xef\xbb\xbf"
                                                     "caf\xc3\xa9\n");
    QTest::newRow("BOM dropped") << QByteArray("\xef\xbb\xbfx\r\n") << crLf << bom << asShown << utf8
                                 << QByteArray("x\r\n");
    QTest::newRow("windows-1252 made UTF-8")
        << QByteArray("caf\xe9\r\n") << crLf << latin << asShown << utf8 << QByteArray("caf\xc3\xa9\r\n");
    // Both choices change at once: ç, à and the euro sign become one byte each, 0xE7, 0xE0 and
    // 0x80, and the LF becomes CR LF.
    QTest::newRow("UTF-8 made windows-1252") << QByteArray("\xc3\xa7\xc3\xa0 \xe2\x82\xac\n") << lf << utf8
                                             << crLf << latin << QByteArray("\xe7\xe0 \x80\r\n");
}

void TestScriptFiles::lineBreaksAndEncodingRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, shownLineBreaks);
    QFETCH(int, shownEncoding);
    QFETCH(int, chosenLineBreaks);
    QFETCH(int, chosenEncoding);
    QFETCH(QByteArray, saved);
    const QString in = path("in.txt"), out = path("out.txt");
    writeFile(in, bytes);
    loadFrom(in);
    QCOMPARE(m_frm->cbLineBreaks->currentData().toInt(), shownLineBreaks);
    QCOMPARE(m_frm->cbEncoding->currentData().toInt(), shownEncoding);
    if (chosenLineBreaks >= 0)
        choose(m_frm->cbLineBreaks, chosenLineBreaks);
    if (chosenEncoding >= 0)
        choose(m_frm->cbEncoding, chosenEncoding);
    // Saved under a second name, so no overwrite question comes up and the list of dialogs stays
    // empty.
    saveTo(out);
    QCOMPARE(readFile(out), saved);
    QVERIFY(m_dialogs->shown.isEmpty());

    // Enter types the chosen line break; Ctrl+Z takes a conversion back in one step.
    m_frm->txEdit->setFocus();
    // The caret must be at the end, or Enter would put its line break where endsWith does not
    // look.
    m_frm->txEdit->send(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(m_frm->txEdit, Qt::Key_Return);
    // The break Enter should type: the chosen one, or the one found in the file if none was
    // chosen.
    const int inForce = chosenLineBreaks >= 0 ? chosenLineBreaks : shownLineBreaks;
    const QByteArrayView area = m_frm->txEdit->bytes();
    // Text ending in CR LF also ends in LF, so the LF case must rule out the CR as well.
    if (inForce == int(scriptfile::LineBreaks::Lf))
        QVERIFY(area.endsWith("\n") && !area.endsWith("\r\n"));
    else
        QVERIFY(area.endsWith("\r\n"));
    // Takes back the Enter, so that the next undo reaches the conversion.
    QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
    if (chosenLineBreaks >= 0) {
        // In the row that also changes the encoding, this one undo still brings the old line
        // breaks back: the later encoding choice added no undo step of its own.
        QTest::keyClick(m_frm->txEdit, Qt::Key_Z, Qt::ControlModifier);
        // The file's bytes can be compared with the area here because the rows that choose line
        // breaks all load UTF-8 without a byte-order mark.
        QCOMPARE(m_frm->txEdit->bytes(),
            scriptfile::withLineBreaks(bytes, scriptfile::LineBreaks(shownLineBreaks)));
        // and the choice shows the line breaks that came back
        QTRY_COMPARE(m_frm->cbLineBreaks->currentData().toInt(), shownLineBreaks);
    }
}

void TestScriptFiles::createWritesTheChosenLineBreaksAndWorkspaceEncoding()
{
    m_frm->addFiles({QString::fromUtf8("/gis/\u00e7\u00e0/roads.tab")});
    m_frm->txCorpo->setPlainText("Open Table \"%$!\"");
    m_frm->txBatch->setText(path("out.wor"));
    m_frm->btCreaClick();
    // Create picks the encoding from the file name: a .wor script is windows-1252, to agree with
    // the charset its header declares.
    QCOMPARE(m_frm->cbEncoding->currentData().toInt(), int(scriptfile::Encoding::Windows1252));
    m_frm->btSaveClick();
    QCOMPARE(readFile(path("out.wor")),
        QByteArray("!Workspace\r\n!Version 500\r\n!Charset WindowsLatin1\r\nOpen Table "
                   "\"/gis/\xe7\xe0/roads.tab\"\r\n"));

    // Chosen before the second Create, which must keep it while it changes the encoding.
    choose(m_frm->cbLineBreaks, int(scriptfile::LineBreaks::Lf));
    m_frm->txBatch->setText(path("out.sh"));
    m_frm->btCreaClick();
    // The same form and the same body, but a .sh name: UTF-8 and no header lines, so ç is 0xC3
    // 0xA7 here and 0xE7 above.
    QCOMPARE(m_frm->cbEncoding->currentData().toInt(), int(scriptfile::Encoding::Utf8));
    m_frm->btSaveClick();
    QCOMPARE(readFile(path("out.sh")), QByteArray("Open Table \"/gis/\xc3\xa7\xc3\xa0/roads.tab\"\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::formatTravelsWithTheTextThroughUndo_data()
{
    using scriptfile::Encoding;
    using scriptfile::LineBreaks;
    QTest::addColumn<QByteArray>("loaded"); // a file's bytes, written back as they are
    QTest::addColumn<int>("loadedEncoding");
    QTest::addColumn<int>("loadedLineBreaks");
    QTest::addColumn<QString>("createdName");
    QTest::addColumn<int>("createdEncoding");
    QTest::addColumn<QByteArray>("created");
    // The script expected for a name other than .wor: UTF-8 without header lines.
    const QByteArray scriptCrLf("Open \"/gis/\xc3\xa7\xc3\xa0/roads.tab\"\r\n");
    QTest::newRow("windows-1252, CR LF") << QByteArray("caf\xe9 cr\xe8me\r\n") << int(Encoding::Windows1252)
                                         << int(LineBreaks::CrLf) << "new.txt" << int(Encoding::Utf8)
                                         << scriptCrLf;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf"
                                                  "caf\xc3\xa9\r\n")
                                    << int(Encoding::Utf8WithBom) << int(LineBreaks::CrLf) << "new.txt"
                                    << int(Encoding::Utf8) << scriptCrLf;
    QTest::newRow("LF") << QByteArray("echo a\necho b\n") << int(Encoding::Utf8) << int(LineBreaks::Lf)
                        << "new.sh" << int(Encoding::Utf8)
                        << QByteArray("Open \"/gis/\xc3\xa7\xc3\xa0/roads.tab\"\n");
    QTest::newRow("CR LF") << QByteArray("a\r\n\r\nb") << int(Encoding::Utf8) << int(LineBreaks::CrLf)
                           << "new.txt" << int(Encoding::Utf8) << scriptCrLf;
    // The encoding follows the new file's name and the line breaks follow the loaded text, so this
    // workspace comes out with LF even in its header.
    QTest::newRow(".wor after windows-1252, LF")
        << QByteArray("caf\xe9\n") << int(Encoding::Windows1252) << int(LineBreaks::Lf) << "new.wor"
        << int(Encoding::Windows1252)
        << QByteArray("!Workspace\n!Version 500\n!Charset WindowsLatin1\nOpen \"/gis/\xe7\xe0/roads.tab\"\n");
    QTest::newRow(".wor after UTF-8 with BOM")
        << QByteArray("\xef\xbb\xbfx\r\n") << int(Encoding::Utf8WithBom) << int(LineBreaks::CrLf) << "new.wor"
        << int(Encoding::Windows1252)
        << QByteArray("!Workspace\r\n!Version 500\r\n!Charset WindowsLatin1\r\nOpen \"/gis/\xe7\xe0/roads.tab\"\r\n");
}

// Load -> Create File -> undo -> Save gives the loaded bytes back; redo -> Save gives the script in its own
// format; the choices follow the text shown at each step.
void TestScriptFiles::formatTravelsWithTheTextThroughUndo()
{
    QFETCH(QByteArray, loaded);
    QFETCH(int, loadedEncoding);
    QFETCH(int, loadedLineBreaks);
    QFETCH(QString, createdName);
    QFETCH(int, createdEncoding);
    QFETCH(QByteArray, created);
    const TextFormat loadedFormat{scriptfile::Encoding(loadedEncoding), scriptfile::LineBreaks(loadedLineBreaks)};
    // Only the encoding comes from the row; Create takes over the line breaks of the text it
    // replaces.
    const TextFormat createdFormat{scriptfile::Encoding(createdEncoding), loadedFormat.lineBreaks};
    // The saved files take the created file's extension, so that the undone and the redone text go
    // out under the same kind of name.
    const QString suffix = QFileInfo(createdName).suffix();
    writeFile(path("loaded.txt"), loaded);
    loadFrom(path("loaded.txt"));
    verifyFormatShown(loadedFormat);

    m_frm->addFiles({QString::fromUtf8("/gis/\u00e7\u00e0/roads.tab")});
    m_frm->txCorpo->setPlainText("Open \"%$!\"");
    m_frm->txBatch->setText(path(createdName));
    m_frm->btCreaClick();
    verifyFormatShown(createdFormat);

    m_frm->txEdit->setFocus();
    press(Qt::Key_Z);
    verifyFormatShown(loadedFormat);
    // Every save in this test uses a name not yet taken, so no question interrupts. This save must
    // also leave the redo step in place for the Ctrl+Y that follows.
    saveTo(path("undone." + suffix));
    QCOMPARE(readFile(path("undone." + suffix)), loaded);

    press(Qt::Key_Y);
    verifyFormatShown(createdFormat);
    saveTo(path("redone." + suffix));
    QCOMPARE(readFile(path("redone." + suffix)), created);

    // Twice more through the same steps: nothing drifts.
    press(Qt::Key_Z);
    press(Qt::Key_Y);
    press(Qt::Key_Z);
    // An odd number of undo and redo steps was pressed, so the loaded text is the one shown.
    verifyFormatShown(loadedFormat);
    saveTo(path("again." + suffix));
    QCOMPARE(readFile(path("again." + suffix)), loaded);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::unsavedTextIsTold()
{
    OutputArea& area = *m_frm->txEdit;
    const ScriptDocument& document = m_frm->document();
    area.setFocus();
    QVERIFY(!document.unsaved());
    // The five keys are typed as one run, so the single Ctrl+Z below removes the whole word.
    QTest::keyClicks(&area, "typed");
    QVERIFY(document.unsaved());
    press(Qt::Key_Z);
    QVERIFY(area.isEmpty());
    QVERIFY(!document.unsaved()); // never saved, and empty

    writeFile(path("in.txt"), "caf\xe9\r\n");
    loadFrom(path("in.txt"));
    QVERIFY(!document.unsaved());
    QTest::keyClicks(&area, "x");
    QVERIFY(document.unsaved());
    // Undoing back to the loaded text counts as saved again: the state is not a flag that the
    // first edit sets for good.
    press(Qt::Key_Z);
    QVERIFY(!document.unsaved());

    // A made script is unsaved; undoing it comes back to the loaded text.
    m_frm->addFiles({"/a.tab"});
    m_frm->txCorpo->setPlainText("$");
    m_frm->txBatch->setText(path("new.txt"));
    m_frm->btCreaClick();
    QVERIFY(document.unsaved());
    press(Qt::Key_Z);
    QVERIFY(!document.unsaved());
    press(Qt::Key_Y);
    QVERIFY(document.unsaved());
    // From here the saved state is the script, no longer the loaded text, so undo now leads away
    // from it.
    m_frm->btSaveClick();
    QVERIFY(!document.unsaved());
    press(Qt::Key_Z);
    QVERIFY(document.unsaved()); // the file holds the script now

    // A change of format is a change of what Save writes.
    press(Qt::Key_Y);
    // The text itself stays the same, but the file would gain a byte-order mark. Going back to
    // UTF-8 makes the text match the file again.
    choose(m_frm->cbEncoding, int(scriptfile::Encoding::Utf8WithBom));
    QVERIFY(document.unsaved());
    choose(m_frm->cbEncoding, int(scriptfile::Encoding::Utf8));
    QVERIFY(!document.unsaved());
    choose(m_frm->cbLineBreaks, int(scriptfile::LineBreaks::Lf));
    QVERIFY(document.unsaved());
    // A choice of line breaks rewrites the text, so Ctrl+Z takes it back, and the text again
    // matches the file.
    press(Qt::Key_Z);
    QVERIFY(!document.unsaved());
    QVERIFY(m_dialogs->shown.isEmpty());
}

// Escape in Save's progress box stops it before it writes, or not at all once it writes: the file is the
// old one or the whole new one, and the text is saved exactly when the file holds it.
void TestScriptFiles::saveCancelledWritesAllOrNothing()
{
    const QString file = path("large.scr");
    const QByteArray old = "old\r\n";
    writeFile(file, old);
    // About 45 MB, enough for the progress box to show while the text is prepared.
    const QByteArray text = QByteArray("Open Table \"/srv/gis/sheet.tab\" Interactive\r\n").repeated(1'000'000);
    setAreaBytes(*m_frm->txEdit, text);
    m_frm->txBatch->setText(file);
    m_dialogs->confirmAnswers = {true};
    QVERIFY(pressEscapeInTheProgressBox(*m_frm, [&] { m_frm->btSaveClick(); }));
    const QByteArray written = readFile(file);
    // Which of the two it is depends on when the Escape arrives, so both are accepted; a part of
    // the new text is not.
    QVERIFY(written == old || written == text);
    QCOMPARE(m_frm->document().unsaved(), written == old);
    QCOMPARE(m_frm->txEdit->bytes(), text);
    QCOMPARE(m_dialogs->shown.size(), 1); // the overwrite question only
}

void TestScriptFiles::generatedShellScriptRunsInBash()
{
    const QString bash = QStandardPaths::findExecutable("bash");
    if (bash.isEmpty())
        QSKIP("bash is not installed");
    // The spaces in the folder and file names show that the paths stay whole inside the quotes of
    // the template.
    QDir(m_dir->path()).mkpath("in folder");
    QDir(m_dir->path()).mkpath("out");
    const QStringList inputs = {path("in folder/first map.tab"), path("in folder/second map.TAB")};
    // Each input contains its own file name, so the copies show which input they were made from.
    for (const QString& input : inputs)
        writeFile(input, QFileInfo(input).fileName().toUtf8());
    m_frm->addFiles(inputs);
    // Stops the script at the first cp that fails, so that a failure shows in the exit code and
    // "done" is not printed.
    m_frm->txTesta->setPlainText("set -e");
    // arg fills in only %1; the %$! is no numbered marker and is left for Create to replace for
    // each input.
    m_frm->txCorpo->setPlainText(QString("cp \"%$!\" \"%1/$.bak\"").arg(path("out")));
    m_frm->txCoda->setPlainText("echo done");
    // With CR LF, bash would take the CR as part of the last word on each line.
    choose(m_frm->cbLineBreaks, int(scriptfile::LineBreaks::Lf));
    m_frm->txBatch->setText(path("copy.sh"));
    m_frm->btCreaClick();
    m_frm->btSaveClick();

    QProcess run;
    run.setWorkingDirectory(m_dir->path());
    run.start(bash, {path("copy.sh")});
    QVERIFY(run.waitForFinished(30'000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(run.readAllStandardOutput(), QByteArray("done\n"));
    QCOMPARE(readFile(path("out/first map.bak")), QByteArray("first map.tab"));
    // The bare name drops the extension in capitals as well: second map.TAB gives second map.bak.
    QCOMPARE(readFile(path("out/second map.bak")), QByteArray("second map.TAB"));
}

void TestScriptFiles::tooLargeFileIsRefused()
{
    const QString file = path("huge.txt");
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // One byte past the largest size that may be loaded, the smallest file that must be refused.
    QVERIFY(huge.resize(scriptfile::Capacity + 1)); // sparse: takes no room on disk
    huge.close();
    setAreaBytes(*m_frm->txEdit, "kept");
    loadFrom(file);
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("kept"));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, QString("Text exceeds memo capacity."));
}

void TestScriptFiles::relativeNamesAreInTheCurrentFolder()
{
    // The current folder belongs to the whole process, so it is put back before the checks, which
    // may return early, and before cleanup deletes the folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    setAreaBytes(*m_frm->txEdit, "relative");
    saveTo("rel.bat");
    // Emptied so that the text found at the end can only have come from the file.
    setAreaBytes(*m_frm->txEdit, "");
    loadFrom("rel.bat");
    QDir::setCurrent(before);
    QCOMPARE(readFile(path("rel.bat")), QByteArray("relative"));
    QCOMPARE(m_frm->txEdit->bytes(), QByteArray("relative"));
}

// The reasons are the system's own wordings for ENOENT, EISDIR and ENOTDIR.
void TestScriptFiles::failedSavesKeepTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing folder") << "missing/x.wor"
                                    << "No such file or directory";
    QTest::newRow("a folder's own name") << "folder"
                                         << "Is a directory";
    QTest::newRow("parent is a file") << "plain.txt/x.wor"
                                      << "Not a directory";
}

void TestScriptFiles::failedSavesKeepTheOldFile()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    // All rows start from the same folder and files, so one set of checks fits them all.
    QDir(m_dir->path()).mkdir("folder");
    writeFile(path("folder/inside.txt"), "inside");
    writeFile(path("plain.txt"), "plain");
    setAreaBytes(*m_frm->txEdit, "text");
    saveTo(path(name));
    // Only the error is shown. The row that names an existing folder is not asked about
    // overwriting.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, QString("Cannot create file \"%1\". %2.").arg(path(name), why));
    QVERIFY(QFileInfo(path("folder")).isDir());
    QCOMPARE(readFile(path("folder/inside.txt")), QByteArray("inside"));
    QCOMPARE(readFile(path("plain.txt")), QByteArray("plain"));
    // Nothing was added, so no temporary file stays behind after a failed save. The parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList{"folder", "plain.txt"}));
}

void TestScriptFiles::fullDiskKeepsTheOldFile()
{
    const QString file = path("big.wor");
    writeFile(file, "the old script\r\n");
    // 1 MiB of text against a limit of 64 KiB, so the write fails after it has begun.
    setAreaBytes(*m_frm->txEdit, QByteArray(1 << 20, 'x'));
    m_dialogs->confirmAnswers = {true};
    {
        // Lives only for the save, so that the checks and the test's own output run under the
        // normal limit.
        FileSizeLimit full(64 * 1024);
        saveTo(file);
    }
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].kind, QString("error"));
    // Entry 0 is the overwrite question. Only the start of the error is compared, as the reason
    // after it is the system's.
    QVERIFY2(m_dialogs->shown[1].text.startsWith(QString("Cannot create file \"%1\". ").arg(file)),
        qPrintable(m_dialogs->shown[1].text));
    QCOMPARE(readFile(file), QByteArray("the old script\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"big.wor"});
}

void TestScriptFiles::saveKeepsLinksAndPermissions()
{
    const QString target = path("target.wor"), link = path("link.wor");
    writeFile(target, "old");
    // Executable for its owner, which a newly created file normally is not, so a save that lost
    // the permissions would show.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(target, link));
    setAreaBytes(*m_frm->txEdit, "new");
    m_dialogs->confirmAnswers = {true};
    // Saved through the link: the link must stay a link and the new text must land in its target.
    saveTo(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
    // Qt reports the owner's rights twice, as Owner (0x7000) and as User (0x0700). The mask drops
    // the first, so 0x7700 is compared as 0x0700.
    const QFile::Permissions userGroupOther(0x0FFF);
    QCOMPARE(
        QFile::permissions(target) & userGroupOther, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

void TestScriptFiles::browseSetsTheNameOnlyWhenChosen()
{
    QDir(m_dir->path()).mkpath("maps");
    QDir(m_dir->path()).mkpath("typed");
    const QString typed = path("typed/typed.wor"), chosen = path("maps/out.scr");
    m_frm->txBatch->setText(typed);
    // One answer for each click below: cancelled, chosen, cancelled, cancelled. An empty optional
    // stands for a cancelled dialog.
    m_dialogs->fileAnswers = {std::nullopt, QStringList{chosen}, std::nullopt, std::nullopt};
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), typed);
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), chosen);
    // Typed after the choice, so the cancelled dialog must leave this name and not bring back the
    // chosen one.
    m_frm->txBatch->setText("edited");
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), QString("edited"));
    m_frm->txBatch->clear();
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), QString());

    QCOMPARE(m_dialogs->fileDialogsRun.size(), 4);
    const FakeDialogs::FileDialogSeen first = m_dialogs->fileDialogsRun[0];
    QCOMPARE(first.name, QString("dlgBatch"));
    QCOMPARE(first.title, QString("Select Script File:"));
    QCOMPARE(first.mode, QFileDialog::AnyFile);
    QCOMPARE(first.suffix, QString("wor"));
    QCOMPARE(first.filters,
        (QStringList{"Mapinfo (*.wor)", "Text (*.txt)", "Batch (*.bat)", "Script (*.scr)", "All files (*)"}));
    // Each opens on the name in the field, or else on the one last chosen.
    QCOMPARE(first.directory, path("typed"));
    QCOMPARE(first.selected, QStringList{typed});
    // The bare name is completed with the default extension and taken from the current folder,
    // while the field itself still says edited.
    QCOMPARE(
        m_dialogs->fileDialogsRun[2].selected, QStringList{QDir::current().absoluteFilePath("edited.wor")});
    // The field was empty for the fourth dialog, so it opens on the file chosen in the second one.
    QCOMPARE(m_dialogs->fileDialogsRun[3].directory, path("maps"));
    QCOMPARE(m_dialogs->fileDialogsRun[3].selected, QStringList{chosen});
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::browseDialogAddsTheDefaultExtension()
{
    // The real dialogs instead of the fake ones, since the extension is added by QFileDialog
    // itself.
    QtDialogs real(m_frm.get());
    const std::unique_ptr<QFileDialog> dlgBatch = m_frm->newScriptDialog();
    // The test types into the dialog's own line edit, which a native dialog does not offer.
    dlgBatch->setOption(QFileDialog::DontUseNativeDialog);
    dlgBatch->setDirectory(m_dir->path());
    // chooseFiles blocks while the dialog is open, so the typing is queued first and runs inside
    // the dialog's event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Closing the dialog ends the wait, so a missing field makes the test fail at
        // QVERIFY(chosen) instead of hanging.
        if (!name)
            return dialog->reject();
        name->setText("conversion");
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QStringList> chosen = real.chooseFiles(*dlgBatch);
    QVERIFY(chosen);
    QCOMPARE(*chosen, QStringList{path("conversion.wor")});
}

void TestScriptFiles::largeTextsKeepOnlyTheNewestUndoStep_data()
{
    QTest::addColumn<qsizetype>("lineCount");
    QTest::addColumn<int>("undoSteps"); // how many whole texts undo can bring back
    // Three texts are put in, and the first goes into an empty area and leaves no step, so two
    // remain to undo. Each text is 1000 lines of 32 bytes, 32,000 bytes.
    QTest::newRow("small texts: every step") << qsizetype(1000) << 2;
    // 2,300,000 lines of 32 bytes are 73.6 MB a text. Only the step from c back to b is left.
    QTest::newRow("texts past the small history: the newest step") << qsizetype(2'300'000) << 1;
}

// Whole texts put in again and again (Create, Load, Replace) keep their undo steps while they are small;
// past OutputArea::SmallUndoHistory only the newest is kept, so copies of a large text do not pile up.
void TestScriptFiles::largeTextsKeepOnlyTheNewestUndoStep()
{
    QFETCH(qsizetype, lineCount);
    QFETCH(int, undoSteps);
    OutputArea& area = *m_frm->txEdit;
    // The first byte tells which text is shown, as a whole text is made of one letter.
    const auto textOf = [&](char mark) { return (QByteArray(30, mark) + "\r\n").repeated(lineCount); };
    for (const char mark : {'a', 'b', 'c'})
        QVERIFY(setAreaBytes(area, textOf(mark)));
    QVERIFY(area.bytes().startsWith("ccc"));
    int steps = 0;
    while (area.canUndo()) {
        area.undo();
        ++steps;
        // The first undo must show b, which is c - 1, and the second a, so steps are neither
        // skipped nor merged.
        QCOMPARE(area.bytes().front(), char('c' - steps));
    }
    QCOMPARE(steps, undoSteps);
}

void TestScriptFiles::largeTextsSetAsideComeBackThroughUndo_data()
{
    using scriptfile::SetAsideFault;
    QTest::addColumn<bool>("replace"); // a Replace that finds nothing, or a Load refused for a line too long
    QTest::addColumn<int>("writing"); // the fault while the earlier text is set aside
    QTest::addColumn<bool>("typed"); // the earlier text was edited before it was left
    QTest::addColumn<QString>("box"); // when it is brought back, the disk fails
    const QString failed("Could not bring back the earlier text: Input/output error.");
    QTest::newRow("a Load refused") << false << int(SetAsideFault::None) << false << failed;
    QTest::newRow("a Replace that finds nothing") << true << int(SetAsideFault::None) << false << failed;
    QTest::newRow("no room on disk: kept in memory")
        << false << int(SetAsideFault::DiskFull) << false << QString();
    // Its own undo step would be lost with its document.
    QTest::newRow("an edited text stays in memory") << false << int(SetAsideFault::None) << true << QString();
}

// A new text for a large one would push the earlier text out of the history, so the earlier one is set aside
// on disk while the new one is made. When none comes in, undo still brings the earlier one back (a failing
// disk shows, and undo tries again), byte for byte, in its format and with its selection; redo goes
// forward again.
void TestScriptFiles::largeTextsSetAsideComeBackThroughUndo()
{
    QFETCH(bool, replace);
    QFETCH(int, writing);
    QFETCH(bool, typed);
    QFETCH(QString, box);
    OutputArea& area = *m_frm->txEdit;
    const QByteArray earlier = QByteArray("caf\xC3\xA9 \0 au lait\r\n", 17).repeated(3'000'000);
    const TextFormat earlierFormat{scriptfile::Encoding::Windows1252, scriptfile::LineBreaks::CrLf};
    const QByteArray later = QByteArray("b\n").repeated(100);
    const TextFormat laterFormat{scriptfile::Encoding::Utf8, scriptfile::LineBreaks::Lf};
    QVERIFY(area.setText(area.newTextOf(earlier), earlierFormat));
    const QByteArray earlierLeft = typed ? "typed " + earlier : earlier;
    if (typed) {
        const OutputArea::UndoStep step(area);
        area.replaceBytes(0, 0, "typed ");
    }
    area.send(QsciScintillaBase::SCI_SETSEL, 100, 200);
    QVERIFY(area.setText(area.newTextOf(later), laterFormat));

    scriptfile::setAsideFault = scriptfile::SetAsideFault(writing);
    if (replace) {
        m_dialogs->modalAnswers = {[](QDialog& dialog) {
            static_cast<TSostituisciFrm&>(dialog).txCerca->setText("absent");
            static_cast<TSostituisciFrm&>(dialog).txCambia->setText("here");
            return true;
        }};
        m_frm->btChangeClick();
    } else {
        const QString tooLong = path("long.txt");
        writeFile(tooLong, QByteArray(arealimits::LongestLine + 1, 'x'));
        loadFrom(tooLong);
    }
    QVERIFY(area.bytes() == later);
    QCOMPARE(m_dialogs->shown.size(), 1);

    m_dialogs->shown.clear();
    scriptfile::setAsideFault = scriptfile::SetAsideFault::ReadFails;
    area.undo();
    QCOMPARE(m_dialogs->shown.isEmpty() ? QString() : m_dialogs->shown.last().text, box);
    if (area.bytes() == later) { // not brought back: the later text stays, and undo can try again
        QCOMPARE(area.format(), laterFormat);
        scriptfile::setAsideFault = scriptfile::SetAsideFault::None;
        area.undo();
    }
    QVERIFY(area.bytes() == earlierLeft);
    verifyFormatShown(earlierFormat);
    QCOMPARE(area.send(QsciScintillaBase::SCI_GETANCHOR), 100);
    QCOMPARE(area.send(QsciScintillaBase::SCI_GETCURRENTPOS), 200);
    if (typed) {
        area.undo();
        QVERIFY(area.bytes() == earlier);
        area.redo();
    }
    QVERIFY(!area.canUndo() || typed);
    area.redo();
    QVERIFY(area.bytes() == later);
    verifyFormatShown(laterFormat);
}

// Creates the QApplication that the widgets need before any test runs. The moc file is included
// below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
