#include "Batch.h"
#include "FakeDialogs.h"
#include "ScriptFile.h"
#include "TextArea.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every byte from 0x80 to 0xFF, which windows-1252 all reads and writes back.
QByteArray highBytes()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes;
}

// Writes beyond `limit` bytes fail in this process, as on a full disk, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class TestScriptFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void overwriteIsAskedFirst_data();
    void overwriteIsAskedFirst();
    void saveAfterCreateWritesTheGeneratedLines();
    void loadMakesEveryLineBreakCrLf_data();
    void loadMakesEveryLineBreakCrLf();
    void emptiedAreaSavesAnEmptyFile();
    void loadThenSaveKeepsEveryByte_data();
    void loadThenSaveKeepsEveryByte();
    void charactersTheEncodingCannotHoldAreAskedAbout();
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
    void loadFrom(const QString& file)
    {
        m_frm->txBatch->setText(file);
        m_frm->btLoadClick();
    }
    void saveTo(const QString& file)
    {
        m_frm->txBatch->setText(file);
        m_frm->btSaveClick();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestScriptFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
}

void TestScriptFiles::cleanup()
{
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
    QTest::newRow("load of a folder") << "load"
                                      << "folder"
                                      << "Il file indicato non esiste.";
}

void TestScriptFiles::refusalsChangeNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QDir(m_dir->path()).mkdir("folder");
    m_frm->txEdit->setPlainText("kept\n");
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
    QCOMPARE(m_frm->txEdit->toPlainText(), QString("kept\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
}

void TestScriptFiles::overwriteIsAskedFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("yes") << true << QByteArray("new\r\n");
    QTest::newRow("no") << false << QByteArray("old file, longer than the new text\r\n");
}

void TestScriptFiles::overwriteIsAskedFirst()
{
    QFETCH(bool, yes);
    QFETCH(QByteArray, after);
    const QString file = path("script.wor");
    writeFile(file, "old file, longer than the new text\r\n");
    m_frm->txEdit->setPlainText("new\n");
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
    m_frm->addFiles({"/gis/roads.tab"});
    m_frm->txTesta->setPlainText("Set progressbars off");
    m_frm->txCorpo->setPlainText("Open Table \"%$!\" Interactive\n\nExport \"$\"");
    m_frm->txBatch->setText(file);
    m_frm->btCreaClick();
    m_frm->btSaveClick();
    QCOMPARE(readFile(file),
        QByteArray("!Workspace\r\n!Version 500\r\n!Charset WindowsLatin1\r\n"
                   "Set progressbars off\r\nOpen Table \"/gis/roads.tab\" Interactive\r\n"
                   "\r\nExport \"roads\"\r\n"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::loadMakesEveryLineBreakCrLf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QStringList{"a", "b"} << QByteArray("a\r\nb");
    QTest::newRow("LF then CR is two")
        << QByteArray("a\n\rb\n") << QStringList{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"}
                           << QByteArray("a\r\nb\r\nc\r\nd");
}

void TestScriptFiles::loadMakesEveryLineBreakCrLf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, saved);
    const QString in = path("in.txt"), out = path("out.txt");
    writeFile(in, bytes);
    m_frm->addFiles({"/kept"});
    m_frm->txCorpo->setPlainText("body");
    loadFrom(in);
    QStringList loaded;
    for (const std::string& line : areaLines(*m_frm->txEdit->document()))
        loaded << QString::fromStdString(line);
    QCOMPARE(loaded, lines);
    QCOMPARE(m_frm->files(), QStringList{"/kept"});
    QCOMPARE(m_frm->txCorpo->toPlainText(), QString("body"));
    saveTo(out);
    QCOMPARE(readFile(out), saved);
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::emptiedAreaSavesAnEmptyFile()
{
    const QString file = path("empty.bat");
    m_frm->txEdit->setPlainText("something");
    m_frm->txEdit->selectAll();
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_Delete);
    saveTo(file);
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(readFile(file), QByteArray());
}

void TestScriptFiles::loadThenSaveKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba\r\nline\r\n");
    QTest::newRow("utf-8 with byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                              "caf\xc3\xa9\r\n");
    QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80 ") + highBytes() + "\r\nend\r\n";
    QTest::newRow("no final line break") << QByteArray("a\r\nb");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("byte-order mark alone") << QByteArray("\xef\xbb\xbf");
    QTest::newRow("no-break space and line separator") << QByteArray("a\xc2\xa0"
                                                                     "b\xe2\x80\xa8"
                                                                     "c\r\n");
    QTest::newRow("control characters") << QByteArray("\t\x01\x1b[0m\x0c\r\n");
}

void TestScriptFiles::loadThenSaveKeepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    const QString file = path("script.scr");
    writeFile(file, bytes);
    loadFrom(file);
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), bytes);
    QCOMPARE(m_dialogs->shown.size(), 1); // the overwrite question only
}

void TestScriptFiles::charactersTheEncodingCannotHoldAreAskedAbout()
{
    const QString file = path("old.wor");
    const QByteArray old("caf\xe9\r\n");
    writeFile(file, old);
    loadFrom(file);
    QCOMPARE(m_frm->txEdit->toPlainText(), QString::fromUtf8("café\n"));

    // The euro sign fits windows-1252.
    m_frm->txEdit->appendPlainText(QString::fromUtf8("€"));
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QByteArray("caf\xe9\r\n\r\n\x80"));

    // A Polish letter does not: No keeps the file as it was.
    m_frm->txEdit->setPlainText(QString::fromUtf8("łódź"));
    m_dialogs->confirmAnswers = {true, false};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QByteArray("caf\xe9\r\n\r\n\x80"));
    QVERIFY(m_dialogs->shown.last().text.contains("UTF-8"));

    m_dialogs->confirmAnswers = {true, true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QString::fromUtf8("łódź").toUtf8());
    QCOMPARE(m_dialogs->shown.size(), 5);

    // Text typed into an emptied area is UTF-8 whatever was loaded before.
    writeFile(file, old);
    loadFrom(file);
    m_frm->txEdit->selectAll();
    m_frm->txEdit->setFocus();
    QTest::keyClick(m_frm->txEdit, Qt::Key_Delete);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(m_frm->txEdit, &typed);
    m_dialogs->confirmAnswers = {true};
    m_frm->btSaveClick();
    QCOMPARE(readFile(file), QByteArray("\xc3\xa9"));
    QCOMPARE(m_dialogs->shown.size(), 6);
}

void TestScriptFiles::tooLargeFileIsRefused()
{
    const QString file = path("huge.txt");
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(scriptfile::Capacity + 1)); // sparse: takes no room on disk
    huge.close();
    m_frm->txEdit->setPlainText("kept");
    loadFrom(file);
    QCOMPARE(m_frm->txEdit->toPlainText(), QString("kept"));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, QString("Text exceeds memo capacity."));
}

void TestScriptFiles::relativeNamesAreInTheCurrentFolder()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_frm->txEdit->setPlainText("relative");
    saveTo("rel.bat");
    m_frm->txEdit->clear();
    loadFrom("rel.bat");
    QDir::setCurrent(before);
    QCOMPARE(readFile(path("rel.bat")), QByteArray("relative"));
    QCOMPARE(m_frm->txEdit->toPlainText(), QString("relative"));
}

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
    QDir(m_dir->path()).mkdir("folder");
    writeFile(path("folder/inside.txt"), "inside");
    writeFile(path("plain.txt"), "plain");
    m_frm->txEdit->setPlainText("text");
    saveTo(path(name));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QCOMPARE(m_dialogs->shown[0].text, QString("Cannot create file \"%1\". %2.").arg(path(name), why));
    QVERIFY(QFileInfo(path("folder")).isDir());
    QCOMPARE(readFile(path("folder/inside.txt")), QByteArray("inside"));
    QCOMPARE(readFile(path("plain.txt")), QByteArray("plain"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        (QStringList{"folder", "plain.txt"}));
}

void TestScriptFiles::fullDiskKeepsTheOldFile()
{
    const QString file = path("big.wor");
    writeFile(file, "the old script\r\n");
    m_frm->txEdit->setPlainText(QString(1 << 20, 'x'));
    m_dialogs->confirmAnswers = {true};
    {
        FileSizeLimit full(64 * 1024);
        saveTo(file);
    }
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].kind, QString("error"));
    QVERIFY2(m_dialogs->shown[1].text.startsWith(QString("Cannot create file \"%1\". ").arg(file)),
        qPrintable(m_dialogs->shown[1].text));
    QCOMPARE(readFile(file), QByteArray("the old script\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"big.wor"});
}

void TestScriptFiles::saveKeepsLinksAndPermissions()
{
    const QString target = path("target.wor"), link = path("link.wor");
    writeFile(target, "old");
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(target, link));
    m_frm->txEdit->setPlainText("new");
    m_dialogs->confirmAnswers = {true};
    saveTo(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
    const QFile::Permissions userGroupOther(0x0FFF);
    QCOMPARE(
        QFile::permissions(target) & userGroupOther, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

void TestScriptFiles::browseSetsTheNameOnlyWhenChosen()
{
    m_frm->txBatch->setText("typed.wor");
    m_dialogs->fileAnswers = {std::nullopt, QStringList{"/maps/out.scr"}, std::nullopt};
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), QString("typed.wor"));
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), QString("/maps/out.scr"));
    m_frm->txBatch->setText("edited");
    m_frm->btScrClick();
    QCOMPARE(m_frm->txBatch->text(), QString("edited"));

    QFileDialog* dialog = m_dialogs->fileDialogsRun.value(0);
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QString("dlgBatch"));
    QCOMPARE(dialog->windowTitle(), QString("Select Script File:"));
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->defaultSuffix(), QString("wor"));
    QCOMPARE(dialog->nameFilters(),
        (QStringList{"Mapinfo (*.wor)", "Text (*.txt)", "Batch (*.bat)", "Script (*.scr)", "All files (*)"}));
    QVERIFY(m_dialogs->shown.isEmpty());
}

void TestScriptFiles::browseDialogAddsTheDefaultExtension()
{
    QtDialogs real(m_frm.get());
    m_frm->dlgBatch->setOption(QFileDialog::DontUseNativeDialog);
    m_frm->dlgBatch->setDirectory(m_dir->path());
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return dialog->reject();
        name->setText("conversion");
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::optional<QStringList> chosen = real.chooseFiles(*m_frm->dlgBatch);
    QVERIFY(chosen);
    QCOMPARE(*chosen, QStringList{path("conversion.wor")});
}

QTEST_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
