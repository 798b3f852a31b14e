/*
 * Checks that the preview and its count agree with the script Create File would write, by getting
 * the same result a second way. Two tests work without the window's fields: figuresOf must give
 * the sizes of the script the engine builds in full, and linesFor its first lines. The others
 * change fields of the window, let the preview catch up, at once through updateNow() or by waiting
 * for it, and read its text and labels. Each row of test data starts with a new window, so lists
 * and fields do not carry over.
 */
#include "AreaText.h"
#include "Batch.h"
#include "EngineReference.h"
#include "FakeDialogs.h"
#include "FileListView.h"
#include "OutputArea.h"
#include "Preview.h"
#include "ScriptPreview.h"
#include "TextArea.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringListModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(engine::NameQuoting)

#include <memory>

namespace {

// Names made of the characters that split a name and that the wildcards use.
QStringList randomNames(int count)
{
    // The dot is in there twice, so it comes up about twice as often as the others. The accented
    // letter takes two bytes in UTF-8, which tells bytes from characters.
    const QString pieces = QString::fromUtf8("/..!$%ab' \u00e9");
    // A fixed seed gives the same names on each run, so a failure can be repeated. Lengths run
    // from 0 to 11, so empty names are possible too.
    QRandomGenerator random(18);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name;
        const int length = random.bounded(12);
        for (int k = 0; k < length; ++k)
            name += pieces[random.bounded(pieces.size())];
        names << name;
    }
    return names;
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void figuresAreThoseOfTheScript_data();
    void figuresAreThoseOfTheScript();
    void previewIsWhatCreateWritesForThatFile_data();
    void previewIsWhatCreateWritesForThatFile();
    void theStartOfALongScriptIsItsFirstLines_data();
    void theStartOfALongScriptIsItsFirstLines();
    void previewFollowsTypingAndTheSelection();
    void countShowsAtOnceAndBytesWhenTheListIsSummed();
    void aLongBodyIsMeasuredWhileTheWindowGoesOn();
    void reachedFromTheKeyboard();

private:
    ScriptPreview& preview() { return *m_frm->pvScript; }

    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

void TestPreview::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
}

void TestPreview::cleanup()
{
    // Just the window goes here; the dialogs it uses outlive it and are replaced in the next
    // init(), when no window refers to them any more.
    m_frm.reset();
}

void TestPreview::figuresAreThoseOfTheScript_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<QString>("lineBreak");
    QTest::addColumn<engine::NameQuoting>("quoting");
    QTest::addColumn<engine::WildcardStyle>("wildcards");

    const QStringList mapinfo{"Open Table \"%$!\" Interactive", "Export \"$\" Into \"%$.MIF\" Type \"MIF\""};
    // Names where the split is not plain: a dot in the folder alone, nothing before or after the
    // dot, no folder at all, wildcards and quotes inside, and letters of two bytes.
    const QStringList names{"/srv/gis/roads.tab", "/srv/gis.old/archive", "/x/.cfg", "/x/a.", "rel",
        "/Old!Maps/r$d!x.tab", "/it's/a'b.c'd", QString::fromUtf8("/d\u00e9j\u00e0/\u00fc.t\u00e4b")};
    // Names with a folder and an extension, holding every character quoting writes longer.
    QStringList regular;
    for (int i = 0; i < 1500; ++i)
        regular << QStringLiteral("/srv/it's $%1/n\"%2\" 100%.t`b\\").arg(i % 7).arg(i);
    const QStringList shell{"cp -- %$! /o/$!.$", "!% %", "x"};
    // Quoting depends on where a wildcard stands. These lines have one in the open, in double
    // quotes, in single quotes, inside $(...) and between backquotes, so the bytes a name adds can
    // differ from place to place.
    const QStringList contexts{"cp -- %$! \"/o/$.bak\" '%!'", "echo \"$(basename \"%$!\")\" `echo %`"};
    // With 1,500 files {#} grows from one digit to four, so its share of the bytes cannot be one
    // width times the number of files.
    const QStringList braces{"cp -- {} \"/o/{/.}.{+.}\" '{//}' {#}", "echo \"$HOME\" {.} {/} ${x}"};
    const auto asTheyAre = engine::NameQuoting::AsTheyAre;
    const auto forSh = engine::NameQuoting::ForSh;
    const auto forCmd = engine::NameQuoting::ForCmd;
    const auto classic = engine::WildcardStyle::Classic;
    const auto bracesStyle = engine::WildcardStyle::Braces;
    QTest::newRow("workspace") << names << mapinfo << "/srv/tab2mif.wor" << "\r\n" << asTheyAre << classic;
    QTest::newRow("every wildcard twice") << names << QStringList{"%%$$!!", "", "x"} << "a.sh" << "\n"
                                          << asTheyAre << classic;
    QTest::newRow("no wildcards") << names << QStringList{"echo"} << "a.bat" << "\r\n" << asTheyAre << classic;
    QTest::newRow("empty body") << names << QStringList{} << "a.wor" << "\r\n" << asTheyAre << classic;
    QTest::newRow("no files") << QStringList{} << mapinfo << "a.wor" << "\r\n" << asTheyAre << classic;
    QTest::newRow("random names") << randomNames(2000) << shell << "r" << "\n" << asTheyAre << classic;
    QTest::newRow("quoted for sh") << names << shell << "a.sh" << "\n" << forSh << classic;
    QTest::newRow("quoted for sh, random names") << randomNames(2000) << shell << "r" << "\n" << forSh << classic;
    QTest::newRow("quoted for sh, MapInfo") << names << mapinfo << "a.wor" << "\r\n" << forSh << classic;
    QTest::newRow("quoted for sh, every context") << regular << contexts << "a.sh" << "\n" << forSh << classic;
    QTest::newRow("quoted for sh, random names in every context")
        << randomNames(2000) << contexts << "a.sh" << "\n" << forSh << classic;
    QTest::newRow("quoted for cmd") << regular << mapinfo << "a.bat" << "\r\n" << forCmd << classic;
    QTest::newRow("braces, numbered past 1,000")
        << regular << braces << "a.sh" << "\n" << asTheyAre << bracesStyle;
    QTest::newRow("braces, quoted for sh") << regular << braces << "a.sh" << "\n" << forSh << bracesStyle;
}

void TestPreview::figuresAreThoseOfTheScript()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, body);
    QFETCH(QString, outputName);
    QFETCH(QString, lineBreak);
    QFETCH(engine::NameQuoting, quoting);
    QFETCH(engine::WildcardStyle, wildcards);
    BatchSetup request;
    request.outputName = outputName;
    // Wildcards in the head too, so that figures and script must agree on what becomes of them
    // there.
    request.head = {"head 1", "head %$!"};
    request.body = toStd(body);
    request.tail = {"tail"};
    request.format.lineBreaks = lineBreak == "\n" ? scriptfile::LineBreaks::Lf : scriptfile::LineBreaks::CrLf;
    request.names = quoting;
    request.wildcards = wildcards;
    // The figures come from sizes gathered over the list beforehand, and the script is then built
    // in full from the same request; the two ways must meet at the same numbers.
    const preview::Figures figures = preview::figuresOf(request, preview::listSizesOf(files));
    const std::vector<std::string> names = toStd(files);
    const std::string script = engine::BuildScriptText(outputName.toStdString(), names, request.head,
        request.body, request.tail, request.lineBreak(), request.bodyOptions());
    // std::string counts bytes, not characters, and the line breaks are part of the text.
    QCOMPARE(figures.bytes, script.size());
    QCOMPARE(figures.lines,
        engine::BuildScript(
            outputName.toStdString(), names, request.head, request.body, request.tail, request.bodyOptions())
            .size());
    QCOMPARE(figures.files, std::size_t(files.size()));
    QCOMPARE(figures.bodyLines, std::size_t(body.size()));
}

// The limit is 1,000 lines, and the rows move the place where it cuts: in a body of 2,500 lines,
// in a head of 1,500, in a tail of 1,500, or nowhere in the short script.
void TestPreview::theStartOfALongScriptIsItsFirstLines_data()
{
    QTest::addColumn<int>("headLines");
    QTest::addColumn<int>("bodyLines");
    QTest::addColumn<int>("tailLines");
    QTest::addColumn<bool>("withFile");
    QTest::newRow("short") << 2 << 3 << 1 << true;
    QTest::newRow("long body") << 2 << 2500 << 3 << true;
    QTest::newRow("long body, no file") << 2 << 2500 << 3 << false;
    QTest::newRow("long head") << 1500 << 2 << 1 << true;
    QTest::newRow("long tail") << 1 << 2 << 1500 << true;
    QTest::newRow("all at the limit") << 1000 << 1000 << 1000 << true;
}

void TestPreview::theStartOfALongScriptIsItsFirstLines()
{
    QFETCH(int, headLines);
    QFETCH(int, bodyLines);
    QFETCH(int, tailLines);
    QFETCH(bool, withFile);
    // Numbered lines, such as "body 7 %$!", make one that is dropped, repeated or out of place
    // show up.
    const auto numbered = [](const char* what, int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(what + std::to_string(i) + " %$!");
        return lines;
    };
    BatchSetup setup;
    setup.outputName = "/srv/out.wor";
    setup.head = numbered("head ", headLines);
    setup.body = numbered("body ", bodyLines);
    setup.tail = numbered("tail ", tailLines);
    // An empty name stands for no file. The script then has no body lines, as with an empty list
    // for the engine, so a body of 2,500 lines must add nothing to the total.
    const QString file = withFile ? QString("/srv/gis/roads.tab") : QString();
    const std::vector<std::string> files = withFile ? std::vector<std::string>{file.toStdString()}
                                                    : std::vector<std::string>{};
    const std::vector<std::string> whole = engine::BuildScript(
        setup.outputName.toStdString(), files, setup.head, setup.body, setup.tail, setup.bodyOptions());
    constexpr std::size_t most = 1000;
    const preview::ScriptStart start = preview::linesFor(setup, file, most);
    // total is the length of the whole script, also when just its first 1,000 lines are returned.
    QCOMPARE(start.total, whole.size());
    // The smaller of the two numbers keeps the end iterator inside a script shorter than the
    // limit.
    QCOMPARE(start.lines,
        std::vector<std::string>(whole.begin(), whole.begin() + std::ptrdiff_t(std::min(most, whole.size()))));
}

void TestPreview::previewIsWhatCreateWritesForThatFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<bool>("quoted");
    QTest::newRow("extension, workspace") << "/srv/gis/roads.tab"
                                          << "/srv/gis/tab2mif.wor" << false;
    QTest::newRow("extension, not a workspace") << "/srv/gis/roads.tab"
                                                << "/srv/gis/tab2mif.WOR" << false;
    QTest::newRow("no extension") << "/srv/gis/archive"
                                  << "out.txt" << false;
    QTest::newRow("dot in the folder") << "/srv/gis.old/archive"
                                       << "out.wor" << false;
    QTest::newRow("dots in folder and name") << "/a.b/c.d/e.f.g"
                                             << "out.scr" << false;
    QTest::newRow("only an extension") << "/x/.cfg"
                                       << "out.txt" << false;
    QTest::newRow("wildcards in the name") << "/Old!Maps/r$d!.tab"
                                           << "out.txt" << false;
    QTest::newRow("quotes and spaces") << "/home/ada/my \"maps\"/it's $(x).tab"
                                       << "run.sh" << false;
    QTest::newRow("quoted for sh") << "/home/ada/my \"maps\"/it's $(x).tab"
                                   << "run.sh" << true;
    QTest::newRow("quoted for sh, no extension") << "/srv/gis.old/archive"
                                                 << "run.txt" << true;
}

void TestPreview::previewIsWhatCreateWritesForThatFile()
{
    QFETCH(QString, file);
    QFETCH(QString, outputName);
    QFETCH(bool, quoted);
    m_frm->cbNames->setCurrentIndex(quoted ? 1 : 0);
    m_frm->txTesta->setPlainText("Set progressbars off");
    // The empty line in the middle and the break at the end check that the preview and Create File
    // treat blank body lines alike.
    m_frm->txCorpo->setPlainText(
        "Open Table \"%$!\" Interactive\n\nExport \"$\" Into \"%$.MIF\" Type \"MIF\"\n");
    m_frm->txCoda->setPlainText("Set progressbars on");
    m_frm->txBatch->setText(outputName);

    // Create File over that file alone.
    m_frm->addFiles({file});
    m_frm->btCreaClick();
    // The first entry is CR LF. A name such as run.sh switches the window to LF, so the break is
    // read from the box and not assumed.
    const QString lineBreak = m_frm->cbLineBreaks->currentIndex() == 0 ? "\r\n" : "\n";
    QStringList created = QString::fromUtf8(m_frm->txEdit->bytes().toByteArray()).split(lineBreak);
    // The script ends in a line break, so split() leaves an empty last piece. It is checked and
    // taken off, since the preview's lines have none.
    QCOMPARE(created.takeLast(), QString());

    // The preview, with that file selected among others.
    m_frm->btDelAllClick();
    // The file sits in the middle of three, so a preview made from the first or the last would
    // differ.
    m_frm->addFiles({"/first/one.dat", file, "/last/two"});
    m_frm->elFile->setCurrentIndex(m_frm->elFile->model()->index(1, 0));
    preview().updateNow();
    QCOMPARE(linesOf(preview().txPreview), created);
    const engine::FileNameParts parts = engine::SplitFileName(file.toStdString());
    const QString shown = preview().lbPreviewFile->text();
    QVERIFY2(shown.startsWith("selected file " + file), qPrintable(shown));
    // The label must give the three parts: for /srv/gis/roads.tab, % = "/srv/gis/", $ = "roads"
    // and ! = ".tab".
    for (const auto& [wildcard, part] : {std::pair{"%", parts.Path}, {"$", parts.Name}, {"!", parts.Ext}})
        QVERIFY2(shown.contains(wildcard + QString(" = \"") + QString::fromStdString(part) + "\""),
            qPrintable(shown));
}

void TestPreview::previewFollowsTypingAndTheSelection()
{
    // No file yet: the head and tail, as Create File would write them around a body.
    m_frm->txTesta->setPlainText("begin");
    QTest::keyClicks(m_frm->txCorpo, "cp %$! /out/");
    // QTRY_COMPARE repeats the comparison while events run, because the preview follows a change a
    // little later. Without a file the typed body gives no line.
    QTRY_COMPARE(linesOf(preview().txPreview), QStringList{"begin"});
    QVERIFY(preview().lbPreviewFile->text().startsWith("no file listed"));

    m_frm->addFiles({"/a/first.tab", "/b/second.txt"});
    QTRY_COMPARE(linesOf(preview().txPreview), QStringList({"begin", "cp /a/first.tab /out/"}));
    QVERIFY(preview().lbPreviewFile->text().startsWith("first file /a/first.tab"));

    QTest::keyClicks(m_frm->txCorpo, "$.bak");
    QTRY_COMPARE(linesOf(preview().txPreview), QStringList({"begin", "cp /a/first.tab /out/first.bak"}));
    m_frm->txBatch->setText("x.wor");
    QTRY_COMPARE(linesOf(preview().txPreview).first(), QString("!Workspace"));
    m_frm->txBatch->clear();

    m_frm->elFile->setCurrentIndex(m_frm->elFile->model()->index(1, 0));
    QTRY_COMPARE(linesOf(preview().txPreview), QStringList({"begin", "cp /b/second.txt /out/second.bak"}));
    QVERIFY(preview().lbPreviewFile->text().startsWith("selected file /b/second.txt"));
    // With the selected file gone, the preview falls back to the first one.
    m_frm->elFile->removeSelected();
    QTRY_COMPARE(linesOf(preview().txPreview), QStringList({"begin", "cp /a/first.tab /out/first.bak"}));
}

void TestPreview::countShowsAtOnceAndBytesWhenTheListIsSummed()
{
    QStringList files;
    for (int i = 0; i < 200000; ++i)
        files << QString("/data/sheet%1.tab").arg(i);
    m_frm->txCorpo->setPlainText("Open Table \"%$!\"\nClose Table $");
    m_frm->txTesta->setPlainText("head");
    m_frm->addFiles(files);
    preview().updateNow();
    // 200,000 files × 2 body lines + 1 head line = 400,001. With no output name there is no
    // workspace header to count.
    const QString lines = "200,000 files × 2 body lines = 400,000 lines; the script: 400,001 lines, ";
    const QString count = preview().lbPreviewCount->text();
    QVERIFY2(count.startsWith(lines), qPrintable(count));
    // The bytes need the sizes of the whole list, which are summed while the window goes on. The
    // update after the wait puts the finished sum into the label.
    QTRY_VERIFY(!preview().counting());
    preview().updateNow();
    const std::size_t bytes = engine::BuildScriptText(
        "", toStd(files), {"head"}, {"Open Table \"%$!\"", "Close Table $"}, {}, "\r\n")
                                  .size();
    QCOMPARE(preview().lbPreviewCount->text(),
        lines + "about " + QLocale(QLocale::English).formattedDataSize(qint64(bytes)));
}

void TestPreview::aLongBodyIsMeasuredWhileTheWindowGoesOn()
{
    const QStringList files = {"/data/it's.tab", "/data/b.tab"};
    m_frm->addFiles(files);
    // Waits out the summing of the list, so that the counting seen below comes from the body.
    QTRY_VERIFY(!preview().counting());
    // Round brackets make MeasureAtOnceLines copies of the line; the one added next takes the body
    // past that number, where it is no longer measured at once.
    std::vector<std::string> body(ScriptPreview::MeasureAtOnceLines, "echo %$!");
    body.push_back("echo $");
    QStringList bodyText;
    for (const std::string& line : body)
        bodyText << QString::fromStdString(line);
    m_frm->cbNames->setCurrentIndex(m_frm->cbNames->findData(int(engine::NameQuoting::ForSh)));
    m_frm->txCorpo->setPlainText(bodyText.join('\n'));
    preview().updateNow();
    QVERIFY2(preview().lbPreviewCount->text().contains("counting the bytes..."),
        qPrintable(preview().lbPreviewCount->text()));
    // Typing on while it is measured: the count follows the latest body.
    body.push_back("done");
    // setPlainText() leaves the cursor at the start, so Ctrl+End comes first; otherwise the new
    // line would go in at the top.
    QTest::keyClick(m_frm->txCorpo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(m_frm->txCorpo, Qt::Key_Return);
    QTest::keyClicks(m_frm->txCorpo, "done");
    // A measure that ends after the typing is taken again, once the update after it asks.
    QTRY_VERIFY_WITH_TIMEOUT((preview().updateNow(), !preview().counting()), 20000);
    BatchSetup made = m_frm->setup(TBatchFrm::WithFiles::No);
    // The body is checked first, so a difference in bytes below cannot come from a mistyped line.
    QCOMPARE(made.body, body);
    const std::size_t bytes = engine::BuildScriptText(
        "", toStd(files), {}, body, {}, made.lineBreak(), made.bodyOptions())
                                  .size();
    QVERIFY2(preview().lbPreviewCount->text().contains(
                 "about " + QLocale(QLocale::English).formattedDataSize(qint64(bytes)) + " ("),
        qPrintable(preview().lbPreviewCount->text()));
}

void TestPreview::reachedFromTheKeyboard()
{
    m_frm->show();
    QApplication::setActiveWindow(m_frm.get());
    QVERIFY(QTest::qWaitForWindowActive(m_frm.get()));
    m_frm->Pagine->setCurrentWidget(m_frm->Pag1);
    // Tab must leave the tail, not write a tab into it, and the preview comes next in the order.
    m_frm->txCoda->setFocus();
    QTest::keyClick(m_frm->txCoda, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), preview().txPreview);

    m_frm->txTesta->setFocus();
    QTest::keyClick(m_frm->txTesta, Qt::Key_V, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), preview().txPreview);
    QCOMPARE(preview().lbPreview->text().remove('&'), QString("Preview:"));

    // Alt+R opens the Recipe menu, from any page.
    m_frm->Pagine->setCurrentWidget(m_frm->Pag2);
    // An open menu can run an event loop of its own and hold up keyClick() until it closes. The
    // timer is set before the key is sent, so that the check and the close can run from within
    // that loop.
    QTimer::singleShot(0, [&] {
        QCOMPARE(QApplication::activePopupWidget(), m_frm->mnRecipe);
        m_frm->mnRecipe->close();
    });
    QTest::keyClick(m_frm.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!m_frm->mnRecipe->isVisible());
    QCOMPARE(m_frm->btRecipe->shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
