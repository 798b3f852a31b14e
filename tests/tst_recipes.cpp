/*
 * Tests recipes, the JSON form of a window's set-up, at two levels. The lower level calls
 * recipe::toJson(), fromJson(), save() and load() and compares whole Recipe values or error texts.
 * The upper level drives a TBatchFrm as a user would, with FakeDialogs giving the answers to its
 * questions and file dialogs. A test queues those answers before the action that needs them, then
 * reads the boxes that were shown. Tests of refusals take a WindowState before and after, so that
 * a partly opened recipe shows up. Files are made in one temporary folder that the tests share.
 */
#include "AreaBytes.h"
#include "AreaText.h"
#include "Batch.h"
#include "FakeDialogs.h"
#include "fuzz/RecipeCheck.h"
#include "OutputArea.h"
#include "Recipe.h"
#include "TestFiles.h"
#include "TextArea.h"
#include "WildcardHighlighter.h"
#include "WorkerThread.h"
#include "AreaLimits.h"
#include "BackgroundWork.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <random>

using Recipe = BatchSetup;

namespace {

// A recipe that sets every member away from its default, with texts JSON must escape.
Recipe fullRecipe()
{
    // The member `files` stays unset here. "No list" and "an empty list" are different values, so
    // a test that needs a list sets one itself.
    Recipe made;
    // The lines cover an empty line, a tab, quotes, backslashes, and text beyond ASCII. U+2028 is
    // allowed within a line, though U+2029 and U+FDD0 are refused when a recipe is read.
    made.head = {"#!/bin/bash", "", "echo \"tab\there\" \\ back\\slash", "caf\u00e9 \u2028 \U0001F600"};
    // Control characters have no place in JSON text as they are, so these make the writer use
    // numeric escapes. The empty line in the middle must not be dropped.
    made.body = {"cp -- %$! '/out dir/'", "\x01ctrl\x1f", "", "last"};
    made.tail = {"echo done"};
    made.outputName = QString::fromUtf8("/tmp/sk\u00f8/run \"1\".sh");
    // An empty window has UTF-8 and CR LF, so both parts differ from what a reader would fill in
    // if it lost the member.
    made.format = {scriptfile::Encoding::Utf8WithBom, scriptfile::LineBreaks::Lf};
    made.names = engine::NameQuoting::ForSh;
    return made;
}

// What the window shows that a recipe may change.
struct WindowState {
    // The texts are compared as lists of lines, one list for each area, so a line that moved from
    // the body to the tail counts as a change.
    QStringList head, body, tail, files;
    QString outputName;
    // Rows of the combo boxes, not values of the enums. They compare between two windows because
    // both fill their boxes in the same way.
    int lineBreaks, encoding, names;
    // The bytes of the output area rather than its text, so that a change of encoding or line
    // breaks is seen too.
    QByteArray output;
    bool operator==(const WindowState&) const = default;
};

// Reads the widgets themselves, so a comparison sees what the user would. The values stand in the
// order of the struct's members. Several neighbours share a type, so a wrong order would still
// compile.
WindowState stateOf(const TBatchFrm& frm)
{
    return {linesOf(frm.txTesta), linesOf(frm.txCorpo), linesOf(frm.txCoda), frm.files(), frm.txBatch->text(),
        frm.cbLineBreaks->currentIndex(), frm.cbEncoding->currentIndex(), frm.cbNames->currentIndex(),
        frm.txEdit->bytes().toByteArray()};
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is not a test: it fills the table of rows for the test of the same name, which then
// runs once for each row. init() and cleanup() run around every such row, so no row sees the
// window of the one before.
class TestRecipes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTripKeepsEveryMember_data();
    void roundTripKeepsEveryMember();
    void writtenRecipeReadsAsAPersonWould();
    void brokenRecipesChangeNothing_data();
    void brokenRecipesChangeNothing();
    void whatJsonAllowsIsRead_data();
    void whatJsonAllowsIsRead();
    void everyCutOfARecipeIsAnError();
    void readingInPiecesReadsTheSame_data();
    void readingInPiecesReadsTheSame();
    void aFileReadsAsItsLoadedText_data();
    void aFileReadsAsItsLoadedText();
    void hostileJsonReadsAsQJsonDocumentReadsIt();
    void whatIsNotARecipeFileIsRefused_data();
    void whatIsNotARecipeFileIsRefused();
    void saveThenOpenInAnotherWindowMakesTheSameScript_data();
    void saveThenOpenInAnotherWindowMakesTheSameScript();
    void openingIsOneUndoStepPerArea();
    void openingAsksBeforeReplacingTypedText();
    void openingAsksBeforeReplacingTheFileList();
    void structureChangedSinceRecipeFollowsSavesAndOpens();
    void aRecipeThatCannotBeWrittenSaysWhy();
    void recipesOutOfMemoryAreBoxes();
    void aLongStructureCanBeCancelledAndLeavesNothingChanged();
    void aLineTooLongForTheAreasIsRefused();
    void aLongBodyIsNotColouredAndAShortOneIsAgain();
    void everyExampleOpens();

private:
    void typeSetUp(TBatchFrm& frm);
    // Gives a name only and makes nothing on disk. The folder outlives a single test, so a name
    // used by two tests is written over by the later one.
    QString recipePath(const QString& name) const { return m_dir.filePath(name); }
    // An empty file at `name` below the test's folder, made with its folders; its full name.
    QString realFile(const QString& name) const
    {
        // The window leaves out names in a recipe that stand for no file, so a test that expects a
        // list to come back needs files that exist.
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // Opening for writing is what creates the file, and it empties one that was there. The
        // destructor of QFile closes it.
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // One folder for the whole run, removed with its contents when the test object goes.
    QTemporaryDir m_dir;
    // Declared before the window that is made with it. Members are destroyed in reverse order, so
    // the window goes first even if a test ends early.
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<TBatchFrm> m_frm;
};

// The dialogs must exist before the window that takes them. Replacing the old ones here is
// possible because cleanup() has already destroyed the window that used them.
void TestRecipes::init()
{
    m_dialogs = std::make_unique<FakeDialogs>();
    m_frm = std::make_unique<TBatchFrm>(*m_dialogs);
}

// An answer still queued means that a question the test counted on was not asked. That would
// otherwise pass unseen, since the test checks only the boxes that did appear.
void TestRecipes::cleanup()
{
    // The window goes before the checks, because a failing QVERIFY2 returns at once and would
    // leave it alive until the next init() replaces its dialogs.
    m_frm.reset();
    QVERIFY2(m_dialogs->confirmAnswers.isEmpty(), "a question was not asked");
    QVERIFY2(m_dialogs->fileAnswers.isEmpty(), "a file dialog was not run");
}

// Gives a window a set-up in which the three texts, the list, the output name and the three
// choices are all filled, so that a comparison of two WindowStates has something to find in each
// of them.
void TestRecipes::typeSetUp(TBatchFrm& frm)
{
    // The three names try a plain extension, a dot in a folder with no extension in the name, and
    // a space, a quote and capitals. Tests that count files rely on there being three.
    frm.addFiles({realFile("srv/gis/roads.tab"), realFile("srv/gis.old/archive"), realFile("home/ada/a b/c'd.TAB")});
    frm.txTesta->setPlainText("Set progressbars off");
    // The body has an empty line in the middle and ends with a line break. Both are easily lost
    // when lines are split and joined.
    frm.txCorpo->setPlainText(
        "Open Table \"%$!\" Interactive\n\nExport \"$\" Into \"%$.MIF\" Type \"MIF\"\n");
    frm.txCoda->setPlainText("Set progressbars on");
    frm.txBatch->setText(m_dir.filePath("tab2mif.wor"));
    // As the user picks them: the choices under the output area change the shown text's format.
    frm.cbLineBreaks->setCurrentIndex(frm.cbLineBreaks->findData(int(scriptfile::LineBreaks::Lf)));
    // QComboBox sends activated() for a user's pick but not for an index set by code, so the
    // handler is called here. The index comes first, so that the handler finds the new choice.
    frm.cbLineBreaksChange();
    frm.cbEncoding->setCurrentIndex(frm.cbEncoding->findData(int(scriptfile::Encoding::Utf8WithBom)));
    frm.cbEncodingChange();
    frm.cbNames->setCurrentIndex(frm.cbNames->findData(int(engine::NameQuoting::ForSh)));
}

void TestRecipes::roundTripKeepsEveryMember_data()
{
    QTest::addColumn<Recipe>("made");
    // A row takes a copy, so `full` can be changed for the next row without touching the ones
    // before.
    Recipe full = fullRecipe();
    QTest::newRow("every member, no file list") << full;
    // The same name stands first and last: the list must keep duplicates and order. The middle
    // name holds characters with a meaning in JSON or in a shell.
    full.files
        = QStringList{"/srv/a.tab", QString::fromUtf8("/srv/\u00e9 \"q\" $(x) `y` \\z.tab"), "/srv/a.tab"};
    QTest::newRow("every member and files") << full;
    // An empty list must come back as a list with nothing in it, not as no list at all. Opening
    // the two has different results: a recipe without a list leaves the window's files alone.
    full.files = QStringList{};
    QTest::newRow("an empty file list") << full;
    QTest::newRow("an empty window") << Recipe{};
}

// Goes through the bytes first and then through a file, so a failure tells whether the JSON or the
// saving and loading is at fault.
void TestRecipes::roundTripKeepsEveryMember()
{
    QFETCH(Recipe, made);
    const recipe::ReadResult read = recipe::fromJson(recipe::toJson(made));
    // `recipe` is empty after an error. This check has to come before it is dereferenced, and it
    // prints the reason for a failure.
    QVERIFY2(read.recipe, qPrintable(read.error));
    QVERIFY(*read.recipe == made);

    const QString path = recipePath("round.vellisk");
    QCOMPARE(recipe::save(path, made).error, QString());
    const recipe::ReadResult loaded = recipe::load(path);
    QVERIFY2(loaded.recipe, qPrintable(loaded.error));
    QVERIFY(*loaded.recipe == made);
}

// Fixes the written form byte for byte: the order of the members, four blanks for each level, an
// empty list on one line and a line break at the end. A change in any of these fails here even if
// the recipe would still read back.
void TestRecipes::writtenRecipeReadsAsAPersonWould()
{
    Recipe made;
    made.body = {"Open \"%$!\"", "Close"};
    made.files = QStringList{"/a.tab"};
    QCOMPARE(recipe::toJson(made),
        QByteArray("{\n"
                   "    \"format\": \"vellisk-recipe\",\n"
                   "    \"version\": 1,\n"
                   "    \"head\": [],\n"
                   "    \"body\": [\n"
                   "        \"Open \\\"%$!\\\"\",\n"
                   "        \"Close\"\n"
                   "    ],\n"
                   "    \"tail\": [],\n"
                   "    \"outputName\": \"\",\n"
                   "    \"lineBreaks\": \"CR LF\",\n"
                   "    \"encoding\": \"UTF-8\",\n"
                   "    \"names\": \"as they are\",\n"
                   "    \"wildcards\": \"% $ !\",\n"
                   "    \"files\": [\n"
                   "        \"/a.tab\"\n"
                   "    ]\n"
                   "}\n"));
    // Written by hand, with members left out: they take an empty window's values.
    const recipe::ReadResult read
        = recipe::fromJson(R"({"version": 1, "body": ["x %"], "format": "vellisk-recipe", "later": {}})");
    // The hand-written text also shows that "version" may stand before "format", and that an
    // unknown member such as "later" is passed over.
    QVERIFY2(read.recipe, qPrintable(read.error));
    Recipe expected;
    expected.body = {"x %"};
    QVERIFY(*read.recipe == expected);
}

// Each row holds the bytes and a part of the error they must give. A part is enough, because the
// full text may go on with a list of choices or a byte.
void TestRecipes::brokenRecipesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    const QByteArray good = recipe::toJson(fullRecipe());
    // Puts one member after a correct format and version, so that nothing but that member can be
    // the reason for the error.
    const auto with = [](const char* member) {
        return QByteArray(R"({"format": "vellisk-recipe", "version": 1, )") + member + "}";
    };
    QTest::newRow("empty file") << QByteArray() << "It is not a recipe, or it is damaged";
    QTest::newRow("not JSON") << QByteArray("Set progressbars off\r\n")
                              << "It is not a recipe, or it is damaged";
    // The length is given because the first byte is zero: without it the text would end there and
    // the row would be the empty file again.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5) << "It is not a recipe, or it is damaged";
    QTest::newRow("truncated") << good.left(good.size() / 2) << "It is not a recipe, or it is damaged";
    // The written recipe ends with a brace and a line break, so two bytes have to go to lose the
    // brace.
    QTest::newRow("cut before the last brace") << good.chopped(2) << "It is not a recipe, or it is damaged";
    QTest::newRow("JSON array") << QByteArray(R"(["vellisk-recipe", 1])") << "It is not a Vellisk recipe";
    // This has a good version but no format. The format is judged first, so the error is about the
    // kind of file and not about a member.
    QTest::newRow("other JSON") << QByteArray(R"({"name": "x", "version": 1})")
                                << "It is not a Vellisk recipe";
    QTest::newRow("other format") << QByteArray(R"({"format": "vellisk", "version": 1})")
                                  << "It is not a Vellisk recipe";
    // The version is judged before the members, so a user hears that the recipe is newer and not
    // that some member looks wrong.
    QTest::newRow("newer version") << QByteArray(R"({"format": "vellisk-recipe", "version": 2, "x": 1})")
                                   << "It is a recipe of version 2, from a newer Vellisk";
    QTest::newRow("no version") << QByteArray(R"({"format": "vellisk-recipe"})") << "\"version\" should be";
    QTest::newRow("version as text") << QByteArray(R"({"format": "vellisk-recipe", "version": "1"})")
                                     << "\"version\" should be";
    QTest::newRow("version 1.5") << QByteArray(R"({"format": "vellisk-recipe", "version": 1.5})")
                                 << "\"version\" should be";
    QTest::newRow("version 0") << QByteArray(R"({"format": "vellisk-recipe", "version": 0})")
                               << "\"version\" should be";
    QTest::newRow("head as text") << with(R"("head": "Set progressbars off")")
                                  << "\"head\" should be a list of lines";
    QTest::newRow("body with a number")
        << with(R"("body": ["a", 2])") << "\"body\" should be a list of lines";
    QTest::newRow("tail with null") << with(R"("tail": [null])") << "\"tail\" should be a list of lines";
    QTest::newRow("line with a break") << with(R"("body": ["a\nb"])") << "none holding a line break";
    QTest::newRow("line with a CR") << with(R"("head": ["a\rb"])") << "none holding a line break";
    QTest::newRow("line with U+2029") << with(R"("body": ["a\u2029b"])") << "none holding a line break";
    QTest::newRow("half of a UTF-16 pair in a line")
        << with(R"("tail": ["a\ud800b"])") << "without half of a UTF-16 pair";
    QTest::newRow("half of a UTF-16 pair in the output name")
        << with(R"("outputName": "x\udc00.sh")") << "without half of a UTF-16 pair";
    QTest::newRow("half of a UTF-16 pair in a file") << with(R"("files": ["/a\ud800"])") << "half of a UTF-16 pair";
    QTest::newRow("output name as list")
        << with(R"("outputName": ["a"])") << "\"outputName\" should be a text";
    // The choices are texts with one exact spelling: "CRLF" is refused where "CR LF" is right. The
    // error lists the spellings that are taken.
    QTest::newRow("line breaks unknown")
        << with(R"("lineBreaks": "CRLF")") << R"("lineBreaks" should be one of "CR LF", "LF")";
    QTest::newRow("encoding as number") << with(R"("encoding": 1)") << "\"encoding\" should be one of";
    QTest::newRow("names unknown") << with(R"("names": "quoted")") << "\"names\" should be one of";
    QTest::newRow("files as object") << with(R"("files": {"a": 1})") << "\"files\" should be a list of lines";
    // One bad member refuses the whole recipe. The good head must not come through on its own.
    QTest::newRow("good members, one bad")
        << with(R"("head": ["ok"], "files": ["/a", false])") << "\"files\" should be a list of lines";
    QTest::newRow("line with U+FDD0")
        << with(R"("body": ["a\ufdd0b"])") << "none holding a line break (nor U+FDD0 or U+FDD1";
    // The bytes EF B7 91 are U+FDD1 in UTF-8. The character is refused when written directly just
    // as when written as an escape.
    QTest::newRow("line with U+FDD1 as it is")
        << with("\"tail\": [\"a\xEF\xB7\x91\"]") << "none holding a line break (nor U+FDD0 or U+FDD1";
    // The bad members stand in the order files, wildcards, tail, body, yet the error names the
    // body. The order of checking is the reader's own, so the message does not depend on how the
    // file is laid out.
    QTest::newRow("wrong members told in a fixed order")
        << with(R"("files": 1, "wildcards": 1, "tail": 1, "body": ["a\nb"])") << "\"body\" should be";
    // The last one counts, so the good head before it does not help. The opposite case, with a
    // good one last, is among the recipes that can be read.
    QTest::newRow("a member given twice, the last wrong")
        << with(R"("head": ["ok"], "head": "ok")") << "\"head\" should be a list of lines";
    // A version is judged by its value, not its spelling: 2.0 is version 2, and 1e1 in the next
    // row is version 10. A value with a fraction, or one too large for a whole number, is no
    // version.
    QTest::newRow("version 2.0") << QByteArray(R"({"format": "vellisk-recipe", "version": 2.0})")
                                 << "It is a recipe of version 2, from a newer Vellisk";
    QTest::newRow("version 1e1") << QByteArray(R"({"format": "vellisk-recipe", "version": 1e1})")
                                 << "It is a recipe of version 10, from a newer Vellisk";
    QTest::newRow("version too large for a whole number")
        << QByteArray(R"({"format": "vellisk-recipe", "version": 1e300})") << "\"version\" should be";
    // The text before the half pair is the right format. The half must not be dropped before the
    // comparison, or this would pass as a recipe.
    QTest::newRow("format with half of a UTF-16 pair")
        << QByteArray(R"({"format": "vellisk-recipe\ud800", "version": 1})") << "It is not a Vellisk recipe";
    QTest::newRow("garbage after the object")
        << good + "x" << "It is not a recipe, or it is damaged: garbage at the end of the document at byte";
    QTest::newRow("a second object") << good + "{}" << "garbage at the end of the document";
    // The text is 42 bytes long, so byte 43 is the place just after its end: bytes are counted
    // from 1.
    QTest::newRow("unterminated string") << QByteArray(R"({"format": "vellisk-recipe", "body": ["abc)")
                                         << "unterminated string at byte 43";
    QTest::newRow("bad escape") << with(R"("body": ["a\u12G4"])") << "invalid escape sequence at byte";
    QTest::newRow("missing value") << with(R"("body": })") << "object is missing after a comma";
    QTest::newRow("missing comma") << with(R"("body": ["a" "b"])") << "missing value separator";
    QTest::newRow("bad literal") << with(R"("later": nul)") << "illegal value at byte";
    QTest::newRow("bad number") << with(R"("later": -x)") << "illegal number at byte";
    // An array opened 100,000 times would use up the stack of a reader that calls itself for each
    // level without a limit.
    QTest::newRow("deep nesting")
        << with(QByteArray("\"later\": ").append(QByteArray(100000, '[')).constData())
        << "too deeply nested document at byte";
    // One `{"a": ` is 6 bytes. 1024 of them take 6144 bytes, so the brace refused at byte 6145 is
    // the 1025th: 1024 levels are allowed.
    QTest::newRow("deep nesting of objects")
        << QByteArray("{\"a\": ").repeated(5000) << "too deeply nested document at byte 6145";
}

void TestRecipes::whatJsonAllowsIsRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Recipe>("expected");
    const auto with = [](const char* members) {
        return QByteArray(R"({"format": "vellisk-recipe", "version": 1, )") + members + "}";
    };
    // One expected recipe serves several rows, which differ in how the JSON is written and not in
    // what it says.
    Recipe expected;
    expected.body = {"x"};
    QTest::newRow("nested members of a later version")
        << with(R"("later": {"a": [1, -2.5e-3, {"b": null, "c": [true, false, [], {}]}, "x"]}, "body": ["x"])")
        << expected;
    QTest::newRow("version 1.0") << QByteArray(R"({"version": 1.0, "format": "vellisk-recipe", "body": ["x"]})")
                                 << expected;
    QTest::newRow("version 1e0") << QByteArray(R"({"version": 1e0, "format": "vellisk-recipe", "body": ["x"]})")
                                 << expected;
    // 10e-1 is exactly 1, so this is version 1 although neither the digits nor the exponent look
    // like it.
    QTest::newRow("version 10e-1")
        << QByteArray(R"({"version": 10e-1, "format": "vellisk-recipe", "body": ["x"]})") << expected;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + with(R"("body": ["x"])") << expected;
    QTest::newRow("blanks of every kind")
        << QByteArray("\t{\r\n\"format\" :\"vellisk-recipe\" ,\"version\":1,\"body\" : [ \"x\" ] }\r\n ") << expected;
    QTest::newRow("a member given twice, the last counts") << with(R"("body": ["y"], "body": ["x"])") << expected;
    QTest::newRow("names written with escapes")
        << QByteArray(R"({"\u0066ormat": "vellisk-\u0072ecipe", "version": 1, "b\u006fdy": ["\u0078"]})")
        << expected;

    // The length of 10 covers "nul ", the zero and " here", which are 4 + 1 + 5 bytes. Without it
    // the string would end at the zero and hold 4.
    expected.body = {"\"\\/\b\f\t\u00e9\U0001F600 \u2028 \x7f", std::string("nul \0 here", 10)};
    QTest::newRow("escapes and pairs")
        << with(R"("body": ["\"\\\/\b\f\t\u00E9\ud83d\ude00 \u2028 \u007f", "nul \u0000 here"])") << expected;
    QTest::newRow("the same as UTF-8") << with("\"body\": [\"\\\"\\\\/\\b\\f\t\xC3\xA9\xF0\x9F\x98\x80 \xE2\x80\xA8 \x7f\", "
                                                "\"nul \\u0000 here\"]")
                                         << expected;
    // The bytes of a byte-order mark are dropped at the start of a file, but at the start of a
    // line they are text and must stay.
    expected.body = {"\xEF\xBB\xBFx"};
    QTest::newRow("a line opening with U+FEFF") << with("\"body\": [\"\xEF\xBB\xBFx\"]") << expected;
    expected.body = {"aqb"};
    QTest::newRow("an escape JSON does not have stands for its letter") << with(R"("body": ["a\qb"])") << expected;

    // An empty name is fine as JSON and reads without an error. It is the window that leaves such
    // names out when it opens the recipe.
    Recipe files;
    files.files = QStringList{QString::fromUtf8("/caf\u00e9/\U0001F600"), ""};
    QTest::newRow("files") << with(R"("files": ["/caf\u00e9/\ud83d\ude00", ""])") << files;
    files.files = QStringList{};
    QTest::newRow("an empty file list") << with(R"("files": [])") << files;
}

// The rows go through fromJson() and then through a file, because load() also has to settle the
// encoding and the line breaks before it gets the same recipe.
void TestRecipes::whatJsonAllowsIsRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Recipe, expected);
    const recipe::ReadResult read = recipe::fromJson(bytes);
    QVERIFY2(read.recipe, qPrintable(read.error));
    QCOMPARE(read.recipe->body, expected.body);
    QVERIFY(*read.recipe == expected);

    const QString path = recipePath("allowed.vellisk");
    writeFile(path, bytes);
    const recipe::ReadResult loaded = recipe::load(path);
    QVERIFY2(loaded.recipe, qPrintable(loaded.error));
    QVERIFY(*loaded.recipe == expected);
}

// A recipe cut anywhere is an error, never a crash nor a recipe.
void TestRecipes::everyCutOfARecipeIsAnError()
{
    Recipe full = fullRecipe();
    full.files = QStringList{QString::fromUtf8("/srv/\u00e9 \U0001F600.tab")};
    // Without its final line break the recipe ends in the closing brace. Otherwise the longest cut
    // would lose only the line break and would rightly be a whole recipe.
    const QByteArray good = recipe::toJson(full).trimmed();
    for (qsizetype size = 0; size < good.size(); ++size) {
        const recipe::ReadResult read = recipe::fromJson(good.left(size));
        QVERIFY2(!read.recipe, qPrintable(QString::number(size)));
        // A cut must be told as damage, even where it comes before the format or the version was
        // read. An error about a missing member would mislead.
        QVERIFY2(read.error.startsWith("It is not a recipe, or it is damaged: "), qPrintable(read.error));
    }
}

void TestRecipes::readingInPiecesReadsTheSame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    Recipe full = fullRecipe();
    // These characters take 4, 2 and 3 bytes, so small pieces end in the middle of them.
    full.body.push_back("\xF0\x9F\x98\x80\xC3\xA9\xE2\x80\xA8"); // sequences that pieces cut
    full.files = QStringList{QString::fromUtf8("/srv/\u00e9 \U0001F600.tab"), "/a\tb"};
    const QByteArray good = recipe::toJson(full);
    QTest::newRow("a recipe") << good;
    QTest::newRow("with escapes") << QByteArray(R"({"format": "vellisk-recipe", "version": 1e0, "later": [null, )"
                                                R"(true, false, -1.5E+2], "body": ["\ud83d\ude00\u00e9\q"]})");
    QTest::newRow("with a byte-order mark") << "\xEF\xBB\xBF" + good;
    // Short cuts end within the first members, where the reader has not yet seen both the format
    // and the version.
    for (const qsizetype size : {1, 2, 3, 5, 8, 13, 40, 97})
        QTest::addRow("cut at %d", int(size)) << good.left(size);
    // Keeps the backslash, the u and two of the four digits, so the JSON ends within an escape.
    QTest::newRow("cut in an escape") << good.left(good.indexOf("\\u00") + 4);
    QTest::newRow("cut in a literal") << QByteArray(R"({"later": [nul)");
    QTest::newRow("cut in a number") << QByteArray(R"({"later": [1.5e)");
    QTest::newRow("garbage at the end") << good + " x";
}

// The same recipe, or the same error at the same byte, whichever way the JSON is cut into pieces.
void TestRecipes::readingInPiecesReadsTheSame()
{
    QFETCH(QByteArray, bytes);
    // Reading in one go is the measure. Neither the recipe nor the error is written out in the
    // rows.
    const recipe::ReadResult whole = recipe::fromJson(bytes);
    // Pieces of one byte split every escape and every character of more than one byte. The other
    // sizes move the cuts to different places, and 64 leaves longer stretches whole.
    for (const qsizetype pieceSize : {1, 2, 3, 4, 7, 64}) {
        const recipe::ReadResult read = recipecheck::readInPiecesOf(bytes, pieceSize);
        // The error text names a byte of the whole input, so a reader that counted from the start
        // of the current piece would fail here.
        QCOMPARE(read.error, whole.error);
        QCOMPARE(bool(read.recipe), bool(whole.recipe));
        if (read.recipe)
            QVERIFY(*read.recipe == *whole.recipe);
    }
}

void TestRecipes::aFileReadsAsItsLoadedText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("body");
    const auto with = [](const char* members) {
        return QByteArray(R"({"format": "vellisk-recipe", "version": 1, )") + members + "}";
    };
    QTest::newRow("UTF-8 with a byte-order mark")
        << "\xEF\xBB\xBF" + with("\"body\": [\"caf\xC3\xA9\"]") << QStringList{QString::fromUtf8("caf\u00e9")};
    QTest::newRow("windows-1252") << with("\"body\": [\"caf\xE9 \x80\"]")
                                  << QStringList{QString::fromUtf8("caf\u00e9 \u20ac")};
    // The mark settles the encoding as UTF-8, so the same E9 is now an error. The empty list is
    // not compared after an error, and it fails the test if the file does read.
    QTest::newRow("windows-1252 after a byte-order mark")
        << "\xEF\xBB\xBF" + with("\"body\": [\"caf\xE9\"]") << QStringList();
    QTest::newRow("line breaks CR LF") << with("\r\n\"body\": [\"a\"]\r\n") << QStringList{"a"};
    // There is a CR between the members and another within the output name. The second one changes
    // a value, so both ways of reading must treat it alike.
    QTest::newRow("a lone CR, which load() makes CR LF")
        << with("\r\"body\": [\"a\"],\n\"outputName\": \"x\ry\"") << QStringList{"a"};
    // The byte that is not UTF-8 comes after the syntax error. The error and its place must still
    // be those that the fully loaded text gives.
    QTest::newRow("not UTF-8 after an error") << with("\"body\": [\"a\" \"b\"], \"later\": \"\xE9\"")
                                              << QStringList();
}

// A recipe file reads as scriptfile::load() gives its text, whichever its encoding and line breaks.
void TestRecipes::aFileReadsAsItsLoadedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, body);
    const QString path = recipePath("encoded.vellisk");
    writeFile(path, bytes);
    const scriptfile::LoadResult text = scriptfile::load(path);
    QVERIFY2(text.loaded, qPrintable(text.error));
    // The slower way, loading the whole text and then reading it, gives the expected result.
    // load() may work differently but must not differ in what it returns.
    const recipe::ReadResult expected = recipe::fromJson(text.loaded->text);
    const recipe::ReadResult read = recipe::load(path);
    QCOMPARE(bool(read.recipe), bool(expected.recipe));
    if (!read.recipe) {
        // load() wraps the reader's error with the path, so the expected error is wrapped in the
        // same way before the two are compared.
        QCOMPARE(read.error, scriptfile::cannotOpenMessage(path, expected.error));
        return;
    }
    QVERIFY(*read.recipe == *expected.recipe);
    QStringList lines;
    for (const std::string& line : read.recipe->body)
        lines << QString::fromStdString(line);
    QCOMPARE(lines, body);
}

// Checks the error of the reader first and then the same bytes through the window, which must show
// one box with that reason and keep what it had.
void TestRecipes::brokenRecipesChangeNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const recipe::ReadResult read = recipe::fromJson(bytes);
    QVERIFY(!read.recipe);
    QVERIFY2(read.error.contains(why), qPrintable(read.error));

    // The window holds typed text and files, yet no answers are queued: the recipe is read and
    // refused before anything is asked.
    typeSetUp(*m_frm);
    setAreaBytes(*m_frm->txEdit, "earlier output\n");
    const WindowState before = stateOf(*m_frm);
    const QString path = recipePath("broken.vellisk");
    writeFile(path, bytes);
    QVERIFY(!m_frm->openRecipe(path));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QVERIFY2(m_dialogs->shown[0].text.startsWith(QString("Cannot open file \"%1\". ").arg(path)),
        qPrintable(m_dialogs->shown[0].text));
    QVERIFY2(m_dialogs->shown[0].text.contains(why), qPrintable(m_dialogs->shown[0].text));
    QVERIFY(stateOf(*m_frm) == before);
}

void TestRecipes::whatIsNotARecipeFileIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "missing.vellisk"
                             << "No such file or directory";
    QTest::newRow("folder") << "folder.vellisk"
                            << "Is a directory";
    QTest::newRow("FIFO") << "fifo.vellisk"
                          << "FIFO";
    QTest::newRow("too large") << "huge.vellisk"
                               << "larger than a recipe can be";
}

// The name of the row decides what is made at the path. For "missing" nothing is made.
void TestRecipes::whatIsNotARecipeFileIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString path = recipePath(name);
    if (name.startsWith("folder"))
        QVERIFY(QDir().mkpath(path));
    if (name.startsWith("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (name.startsWith("huge")) {
        QFile huge(path); // sparse: no disk is used
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // One byte more than the largest size allowed, so the limit itself is tested and not just
        // some huge size.
        QVERIFY(huge.resize(recipe::LargestFile + 1));
    }
    const WindowState before = stateOf(*m_frm);
    QVERIFY(!m_frm->openRecipe(path)); // a FIFO that nobody writes would hang a blocking read
    QCOMPARE(m_dialogs->shown.size(), 1);
    // The case is ignored because some of these reasons are the system's own words within a longer
    // message.
    QVERIFY2(
        m_dialogs->shown[0].text.contains(why, Qt::CaseInsensitive), qPrintable(m_dialogs->shown[0].text));
    QVERIFY(stateOf(*m_frm) == before);
}

void TestRecipes::saveThenOpenInAnotherWindowMakesTheSameScript_data()
{
    QTest::addColumn<bool>("withFiles");
    QTest::newRow("with the files") << true;
    QTest::newRow("without the files") << false;
}

void TestRecipes::saveThenOpenInAnotherWindowMakesTheSameScript()
{
    QFETCH(bool, withFiles);
    typeSetUp(*m_frm);
    m_frm->btCreaClick();
    const QByteArray script = m_frm->txEdit->bytes().toByteArray();
    // Two empty scripts would be equal at the end of the test. This shows first that there is a
    // real one to compare with.
    QVERIFY(script.startsWith("!Workspace\n"));
    const WindowState saved = stateOf(*m_frm);

    const QString path = recipePath("set-up.vellisk");
    // Saving asks about the files before it asks for a path, and without files on the page it
    // would not ask the first question at all.
    m_dialogs->confirmAnswers = {withFiles};
    m_dialogs->fileAnswers = {QStringList{path}};
    m_frm->btSaveRecipeClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].text, QString("Keep the 3 files on the Files page in the recipe too?"));
    QCOMPARE(m_dialogs->fileDialogsRun[0].name, QString("dlgRecipe"));
    QCOMPARE(m_dialogs->fileDialogsRun[0].suffix, QString("vellisk"));
    QVERIFY(QFile::exists(path));

    // A later sitting: a new window.
    FakeDialogs dialogs;
    TBatchFrm again(dialogs);
    // A recipe without a list cannot bring the files back, so the new window gets them by hand.
    // They must still be there after opening.
    if (!withFiles)
        again.addFiles(saved.files);
    dialogs.fileAnswers = {QStringList{path}};
    again.btOpenRecipeClick();
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(again.Pagine->currentWidget(), again.Pag1);
    WindowState opened = stateOf(again);
    QCOMPARE(opened.output, QByteArray()); // the recipe keeps the set-up, not the script
    // The output is the one part meant to differ. Once it has been checked, it is made equal so
    // that the comparison covers everything else.
    opened.output = saved.output;
    QCOMPARE(opened.body, saved.body);
    QVERIFY(opened == saved);
    // Making the script again is the real proof: equal settings are of use only if they give the
    // same bytes.
    again.btCreaClick();
    QCOMPARE(again.txEdit->bytes().toByteArray(), script);
}

void TestRecipes::openingIsOneUndoStepPerArea()
{
    m_frm->txTesta->setPlainText("typed head");
    m_frm->txCorpo->setPlainText("typed body\nline 2");
    m_frm->txBatch->setText("typed.txt");
    Recipe made = fullRecipe();
    made.tail = {}; // the tail is empty already: no step for it
    const QString path = recipePath("undo.vellisk");
    QCOMPARE(recipe::save(path, made).error, QString());
    m_dialogs->confirmAnswers = {true};
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(areaLines(*m_frm->txCorpo->document()), made.body);
    // Putting an empty text over an empty area must not leave an undo step that does nothing when
    // the user takes it back.
    QVERIFY(!m_frm->txCoda->document()->isUndoAvailable());

    // (setPlainText began the areas' histories afresh: one undo goes back to before the recipe.)
    for (QPlainTextEdit* area : {m_frm->txTesta, m_frm->txCorpo}) {
        // After a single undo nothing may be left to undo. If taking out the old text and putting
        // in the new were two steps, the second would still be there.
        area->undo();
        QVERIFY(!area->document()->isUndoAvailable());
    }
    QCOMPARE(linesOf(m_frm->txTesta), QStringList{"typed head"});
    QCOMPARE(linesOf(m_frm->txCorpo), QStringList({"typed body", "line 2"}));
    m_frm->txCorpo->redo();
    QCOMPARE(areaLines(*m_frm->txCorpo->document()), made.body);
    // QLineEdit::setText() clears the undo history, so this works only while the recipe's name is
    // put in as an edit.
    m_frm->txBatch->undo();
    QCOMPARE(m_frm->txBatch->text(), QString("typed.txt"));
}

// What matters is whether the texts differ from what the last recipe brought, not whether the
// areas are empty.
void TestRecipes::openingAsksBeforeReplacingTypedText()
{
    Recipe first;
    first.body = {"first %$!"};
    Recipe second;
    second.body = {"second %$!"};
    QCOMPARE(recipe::save(recipePath("first.vellisk"), first).error, QString());
    QCOMPARE(recipe::save(recipePath("second.vellisk"), second).error, QString());

    // Nothing typed: no question.
    QVERIFY(m_frm->openRecipe(recipePath("first.vellisk")));
    QVERIFY(m_dialogs->shown.isEmpty());
    // What a recipe brought, unchanged, is not typed text: no question either.
    QVERIFY(m_frm->openRecipe(recipePath("second.vellisk")));
    QVERIFY(m_dialogs->shown.isEmpty());

    // Only the tail is changed, and the recipe to be opened has none. Opening it would still lose
    // the typed line, so the question is due.
    m_frm->txCoda->setPlainText("typed tail");
    const WindowState before = stateOf(*m_frm);
    m_dialogs->confirmAnswers = {false};
    QVERIFY(!m_frm->openRecipe(recipePath("first.vellisk")));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(m_dialogs->shown[0].text.startsWith("The recipe replaces the head, body, tail and output name"));
    QVERIFY(stateOf(*m_frm) == before);

    m_dialogs->confirmAnswers = {true};
    QVERIFY(m_frm->openRecipe(recipePath("first.vellisk")));
    QCOMPARE(areaLines(*m_frm->txCorpo->document()), first.body);
    // A recipe replaces the areas it leaves empty as well. The typed tail must not stay behind
    // under the new body.
    QCOMPARE(linesOf(m_frm->txCoda), QStringList());
}

// The list has a question of its own, apart from the one about typed text. No to this one keeps
// the list but still opens the rest, while No to the other stops the opening.
void TestRecipes::openingAsksBeforeReplacingTheFileList()
{
    Recipe listing;
    listing.body = {"%$!"};
    const QString one = realFile("r/1.tab");
    listing.files = QStringList{one, realFile("r/2.tab")};
    const QString path = recipePath("listing.vellisk");
    QCOMPARE(recipe::save(path, listing).error, QString());

    // An empty list takes the recipe's files without a question.
    QVERIFY(m_frm->openRecipe(path));
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(m_frm->files(), *listing.files);

    const QStringList mine{"/mine/a.tab"};
    // Emptying the body is a change since the recipe, so the text question comes first and the one
    // about the list second.
    m_frm->txCorpo->clear();
    m_frm->btDelAllClick();
    m_frm->addFiles(mine);
    m_dialogs->confirmAnswers = {true, false}; // the typed body may go; the list stays
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].text,
        QString("The recipe lists 2 files. Replace the 1 file on the Files page with them?\n"
                "(No keeps the list and opens the rest of the recipe.)"));
    QCOMPARE(m_frm->files(), mine);
    QCOMPARE(areaLines(*m_frm->txCorpo->document()), listing.body);

    // One answer is enough now: the texts are as the recipe left them, and only the list differs.
    m_dialogs->confirmAnswers = {true};
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(m_frm->files(), *listing.files);

    // Names no way of adding takes are left out of a recipe's list too, and counted.
    m_dialogs->shown.clear();
    // A line break or a zero in a name reads as part of the recipe, but the window does not take
    // such a name. Of three names one is left, and it replaces the two files of before.
    listing.files = QStringList{one, "/r/evil\ndel C:\\*.*\nx.tab", QString("/r/nul") + QChar(0) + ".tab"};
    QCOMPARE(recipe::save(path, listing).error, QString());
    m_dialogs->confirmAnswers = {true};
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(m_frm->files(), QStringList{one});
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].kind, QString("information"));
    QVERIFY2(
        m_dialogs->shown[1].text.startsWith("2 files were left out"), qPrintable(m_dialogs->shown[1].text));

    // So are names Add Files could never have listed: missing, relative, empty, a folder.
    m_dialogs->shown.clear();
    // Four of the five names are left out. What remains equals the list already shown, so the user
    // is told about the names but not asked.
    listing.files = QStringList{"/r/missing.tab", "relative.tab", "", one, recipePath("r")};
    QCOMPARE(recipe::save(path, listing).error, QString());
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(m_frm->files(), QStringList{one});
    QCOMPARE(m_dialogs->shown.size(), 1); // the list is the same: no question about it
    // An empty name is shown as a pair of quotes, so that it does not look like a blank line in
    // the message.
    QCOMPARE(m_dialogs->shown[0].text,
        QString("4 files of the recipe were left out: their names are empty, not full names, or name no file.\n"
                "/r/missing.tab\nrelative.tab\n\"\"\n")
            + recipePath("r"));
}

// The answer follows the head, body and tail compared with the last recipe saved or opened. In a
// new window it is false, with empty areas as the starting point.
void TestRecipes::structureChangedSinceRecipeFollowsSavesAndOpens()
{
    QVERIFY(!m_frm->structureChangedSinceRecipe());
    m_frm->txBatch->setText("name.txt"); // not a change of the structure
    QVERIFY(!m_frm->structureChangedSinceRecipe());
    QTest::keyClicks(m_frm->txCorpo, "echo %$!");
    QVERIFY(m_frm->structureChangedSinceRecipe());

    const QString path = recipePath("kept.vellisk");
    m_dialogs->fileAnswers = {QStringList{path}};
    m_frm->btSaveRecipeClick(); // no files: no question
    QVERIFY(!m_frm->structureChangedSinceRecipe());
    QTest::keyClicks(m_frm->txTesta, "x");
    QVERIFY(m_frm->structureChangedSinceRecipe());
    // Undoing the typed letter brings back the saved text, which must count as no change: it is
    // not enough to note that a key was pressed.
    m_frm->txTesta->undo();
    QVERIFY(!m_frm->structureChangedSinceRecipe());
    m_frm->txCoda->setPlainText("set +x");
    QVERIFY(m_frm->structureChangedSinceRecipe());

    m_dialogs->confirmAnswers = {true};
    QVERIFY(m_frm->openRecipe(path));
    QVERIFY(!m_frm->structureChangedSinceRecipe());
    m_frm->txCorpo->clear();
    QVERIFY(m_frm->structureChangedSinceRecipe()); // emptied since the recipe: a change
}

void TestRecipes::aRecipeThatCannotBeWrittenSaysWhy()
{
    QTest::keyClicks(m_frm->txCorpo, "echo %$!");
    // The folder does not exist, and saving must not make it.
    const QString path = recipePath("missing folder/kept.vellisk");
    m_dialogs->fileAnswers = {QStringList{path}};
    m_frm->btSaveRecipeClick();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QString("error"));
    QVERIFY2(m_dialogs->shown[0].text.startsWith(QString("Cannot create file \"%1\"").arg(path)),
        qPrintable(m_dialogs->shown[0].text));
    QVERIFY(!QFile::exists(path));
    // A failed save must not count as kept, or the user could lose the typed structure later
    // without a warning.
    QVERIFY(m_frm->structureChangedSinceRecipe()); // nothing was kept
}

// Reading or writing a recipe that runs out of memory is a box; the window and the file stay as they were.
void TestRecipes::recipesOutOfMemoryAreBoxes()
{
    QTest::keyClicks(m_frm->txCorpo, "echo %$!");
    const QString path = recipePath("kept.vellisk");
    Recipe other;
    other.body = {"other %$!"};
    // The file holds a different recipe from the window, so a save that wrote anything, or an open
    // that changed anything, would show.
    QCOMPARE(recipe::save(path, other).error, QString());
    const QByteArray before = readFile(path);

    workfaults::inject(workfaults::Fault::OutOfMemory);
    QVERIFY(!m_frm->openRecipe(path));
    // The fault is set again because the second action needs one of its own.
    workfaults::inject(workfaults::Fault::OutOfMemory);
    m_dialogs->fileAnswers = {QStringList{path}};
    m_frm->btSaveRecipeClick();
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[0].text, QString("Not enough memory to open the recipe; nothing was changed."));
    QCOMPARE(m_dialogs->shown[1].text, QString("Not enough memory to save the recipe; nothing was changed."));
    QCOMPARE(linesOf(m_frm->txCorpo), QStringList{"echo %$!"});
    // The file keeps its old contents although it was about to be replaced: a save that fails must
    // not leave an emptied or half-written file.
    QCOMPARE(readFile(path), before);
    QVERIFY(m_frm->structureChangedSinceRecipe());
}

void TestRecipes::aLongStructureCanBeCancelledAndLeavesNothingChanged()
{
    typeSetUp(*m_frm);
    // A body long enough to be taken out in several pieces, and an undo step of the user's.
    QStringList typed;
    for (int i = 0; i < 30'000; ++i)
        typed << QString("typed line %1").arg(i);
    m_frm->txCorpo->setPlainText(typed.join('\n'));
    m_frm->txCorpo->moveCursor(QTextCursor::End);
    // Typed by keys, so that it is one undo step on top of the plain text, whose setting began the
    // history afresh. The test later checks that a cancelled opening leaves this step in place.
    QTest::keyClicks(m_frm->txCorpo, " and more");
    Recipe made;
    // 60,000 lines make the filling take long enough for the progress box to show and take a key.
    for (int i = 0; i < 60'000; ++i)
        made.body.push_back("Open Table \"%$!\" Interactive " + std::to_string(i));
    made.head = {"a new head"};
    made.files = QStringList{realFile("srv/other.tab")};
    const QString path = recipePath("long.vellisk");
    QCOMPARE(recipe::save(path, made).error, QString());
    const WindowState before = stateOf(*m_frm);

    // Escape in the box that shows while the areas are filled: the read before it goes on.
    bool pressed = false;
    // openRecipe() returns only when it is finished or cancelled, so the key has to come from a
    // timer that fires while it handles events.
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, m_frm.get(), [&] {
        auto* box = m_frm->findChild<QProgressDialog*>("progress");
        // Until the label begins with "Putting", the recipe is still being read and no area has
        // changed, so a cancel then would not test the taking back. `pressed` also lets the second
        // opening below run to its end while the timer goes on.
        if (pressed || !box || !box->isVisible() || !box->labelText().startsWith("Putting"))
            return;
        QTest::keyClick(box, Qt::Key_Escape);
        pressed = true;
    });
    clicker.start(1);
    // The box shows at once instead of after a delay, so the test does not depend on how fast the
    // machine is.
    setProgressDelay(0);
    m_dialogs->confirmAnswers = {true, true}; // replace the typed text, and the list
    QVERIFY(!m_frm->openRecipe(path));
    setProgressDelay(500);
    // Without this the test could pass for another reason, such as an opening that failed before
    // the box was shown.
    QVERIFY(pressed);
    QCOMPARE(m_dialogs->shown.size(), 2); // the two questions, and no box after them
    QVERIFY(stateOf(*m_frm) == before);
    QVERIFY(m_frm->structureChangedSinceRecipe());
    // An opening taken back must not leave its own steps in the history, nor drop the user's.
    m_frm->txCorpo->undo(); // the user's own step is still the next to undo
    QCOMPARE(linesOf(m_frm->txCorpo), typed);
    m_frm->txCorpo->redo();

    // The same recipe must open after the cancel. Both questions come again, which makes four
    // boxes in all.
    m_dialogs->confirmAnswers = {true, true};
    QVERIFY(m_frm->openRecipe(path));
    QCOMPARE(m_dialogs->shown.size(), 4);
    // Checks the lines both as the window gives them out and as the document holds them, since the
    // two could differ after an area was filled in pieces.
    QCOMPARE(m_frm->setup(TBatchFrm::WithFiles::No).body, made.body);
    QCOMPARE(areaLines(*m_frm->txCorpo->document()), made.body);
    QCOMPARE(m_frm->files(), *made.files);
    QVERIFY(!m_frm->structureChangedSinceRecipe());
}

// The limit belongs to the areas and not to the recipe, so saving works and opening refuses. It
// refuses before any question, though the window holds typed text.
void TestRecipes::aLineTooLongForTheAreasIsRefused()
{
    typeSetUp(*m_frm);
    const WindowState before = stateOf(*m_frm);
    Recipe made;
    // One byte over the limit: 1,048,576 + 1 = 1,048,577, the number the message must give.
    made.tail = {std::string(std::size_t(arealimits::LongestLine) + 1, 'x')};
    const QString path = recipePath("wide.vellisk");
    QCOMPARE(recipe::save(path, made).error, QString());
    QVERIFY(!m_frm->openRecipe(path));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].text,
        QString("Cannot open file \"%1\". Its tail holds a line of 1,048,577 bytes; the head, body and tail take "
                "lines of up to 1,048,576 bytes.")
            .arg(path));
    QVERIFY(stateOf(*m_frm) == before);
}

void TestRecipes::aLongBodyIsNotColouredAndAShortOneIsAgain()
{
    // Colours set by a highlighter are kept in the layout of a block and not in its text. The
    // first line stands for the body, as every line is the same.
    const auto colouredCharacters = [this] {
        int coloured = 0;
        for (const QTextLayout::FormatRange& range : m_frm->txCorpo->document()->firstBlock().layout()->formats())
            coloured += range.length;
        return coloured;
    };
    Recipe longOne;
    // One line more than the highlighter takes, so the limit itself is tested.
    longOne.body.assign(WildcardHighlighter::MostLines + 1, "cp %$! /backup");
    Recipe shortOne;
    shortOne.body = {"cp %$! /backup"};
    const QString longPath = recipePath("long.vellisk"), shortPath = recipePath("short.vellisk");
    QCOMPARE(recipe::save(longPath, longOne).error, QString());
    QCOMPARE(recipe::save(shortPath, shortOne).error, QString());

    QVERIFY(m_frm->openRecipe(longPath));
    // A highlighter may put its work off until the event loop runs. Counting before that could
    // find no colours for the wrong reason.
    QApplication::processEvents();
    QCOMPARE(colouredCharacters(), 0);
    QVERIFY(m_frm->openRecipe(shortPath));
    QApplication::processEvents();
    // Three characters are coloured, the wildcards % $ and ! of the line. The highlighter must
    // come back by itself once the body is short.
    QCOMPARE(colouredCharacters(), 3);
}

// Opens the examples one after another in the same window, so each one also replaces the one
// before.
void TestRecipes::everyExampleOpens()
{
    const QList<QAction*> examples = m_frm->mnExamples->actions();
    QCOMPARE(examples.size(), 7);
    m_frm->addFiles({"/data/in put/roads.tab"});
    for (QAction* example : examples) {
        const recipe::ReadResult read = recipe::load(example->data().toString());
        QVERIFY2(read.recipe, qPrintable(example->text() + ": " + read.error));
        QVERIFY(!read.recipe->body.empty());
        // An example must have no list at all. Even an empty one would put the file list of the
        // user in question.
        QVERIFY(!read.recipe->files);
        QVERIFY(!read.recipe->outputName.isEmpty());
        example->trigger(); // an example, unchanged, is not typed text: no question
        QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(example->text()));
        QCOMPARE(areaLines(*m_frm->txCorpo->document()), read.recipe->body);
        QCOMPARE(m_frm->txBatch->text(), read.recipe->outputName);
        QCOMPARE(m_frm->cbLineBreaks->currentData().toInt(), int(read.recipe->format.lineBreaks));
        // The file added before the loop is still the whole list after each example.
        QCOMPARE(m_frm->files(), QStringList{"/data/in put/roads.tab"});
    }
    QVERIFY(m_frm->btRecipe->text().contains("&"));
    QCOMPARE(m_frm->btRecipe->menu(), m_frm->mnRecipe);
}

// recipeFault() gives an empty text if the bytes are read as they should be, or else says what is
// wrong.
void TestRecipes::hostileJsonReadsAsQJsonDocumentReadsIt()
{
    // The fuzz target's checks, over random pieces of JSON, in every build.
    const QList<QByteArray> pieces{"{", "}", "[", "]", ":", ",", " ", "\r\n", "\"", "\\", "\\u", "\\ud83d",
        "\\ude00", "\\ufdd0", "00e9", "\\n", "\\q", "n", "null", "nul", "true", "false", "-", "0", "1", "1.0",
        "1e0", "2", ".", "e", "+", "x", "\"format\"", "\"vellisk-recipe\"", "\"version\"", "\"head\"",
        "\"body\"", "\"tail\"", "\"files\"", "\"outputName\"", "\"names\"", "\"quoted for sh\"", "\"a\"",
        "\xEF\xBB\xBF", "\xC3\xA9", "\xC3", "\xE9", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xEF\xB7\x90",
        QByteArray(1, '\0'), "\x01"};
    // Random pieces hardly ever make a correct format and version by themselves, so half of the
    // inputs start with them and reach the checks of the members.
    const QByteArray start = R"({"format": "vellisk-recipe", "version": 1, )";
    // A fixed seed gives the same inputs on every run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(27);
    // Gives a number from 0 to count - 1. The count must not be 0, as 0 - 1 would wrap round to
    // the largest value.
    const auto pick
        = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes = i % 2 == 0 ? start : QByteArray();
        // From 0 to 15 pieces, so the start alone and the empty input are tried too.
        const std::size_t count = pick(16);
        for (std::size_t k = 0; k < count; ++k)
            bytes += pieces[qsizetype(pick(std::size_t(pieces.size())))];
        const QString fault = recipecheck::recipeFault(bytes);
        // The bytes may hold zeros or broken UTF-8, which a message would lose. In percent
        // encoding the input can be copied from it exactly.
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault + " for " + bytes.toPercentEncoding()));
    }
    const QStringList examples = QDir(":/examples").entryList();
    // The loop over an empty list would pass without checking anything, for instance if the
    // resources were not built in.
    QVERIFY(!examples.isEmpty());
    for (const QString& example : examples)
        QCOMPARE(recipecheck::recipeFault(readFile(":/examples/" + example)), QString());
}

QTEST_MAIN(TestRecipes)
#include "tst_recipes.moc"
