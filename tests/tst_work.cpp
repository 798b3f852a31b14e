#include "AreaLimits.h"
#include "Closing.h"
#include "PastedNames.h"
#include "Progress.h"
#include "RandomText.h"
#include "ReplacePlanning.h"
#include "ScriptDocument.h"
#include "ScriptEngine.h"
#include "ScriptFile.h"
#include "ScriptSaving.h"
#include "TextActions.h"
#include "WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <new>
#include <string>
#include <system_error>

namespace {

// Replace over the whole text in one pass on one thread, with one budget: what the planner must match.
struct OnePass {
    std::string text;
    std::size_t changedLines = 0;
};

OnePass replacedInOnePass(std::string_view text, std::string_view search, std::string_view replacement)
{
    OnePass out;
    engine::CascadeBudget budget = engine::CascadeBudget::forText(text.size());
    std::size_t at = 0;
    const engine::TextReplaceResult result = engine::ReplaceInText(text, search, replacement, budget,
        [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
            out.text.append(text.substr(at, lineStart - at));
            out.text += line;
            at = lineStart + lineLength;
        });
    out.text.append(text.substr(at));
    out.changedLines = result.changedLines;
    return out;
}

// Random lines of `alphabet`, ending in LF or CR LF, up to at least `bytes` bytes.
std::string randomLines(RandomText& random, std::size_t bytes, std::size_t longestLine)
{
    std::string text;
    while (text.size() < bytes) {
        text += random.text(longestLine);
        text += random.pick(2) ? "\n" : "\r\n";
    }
    return text;
}

// Answers given in advance; every question and box is written down, in order, as "kind: text".
class ScriptedQuestions : public Questions {
public:
    QStringList seen;
    QList<bool> confirmAnswers;
    Unsaved saveAnswer = Unsaved::Cancel;

    void beep() override { seen << QStringLiteral("beep"); }
    void message(Box kind, const QString& text) override
    {
        static const char* const kinds[] = {"warning", "information", "error"};
        seen << QLatin1StringView(kinds[int(kind)]) + QStringLiteral(": ") + text;
    }
    bool confirm(const QString& text) override
    {
        seen << QStringLiteral("confirm: ") + text;
        return confirmAnswers.isEmpty() ? false : confirmAnswers.takeFirst();
    }
    Unsaved askToSave(const QString& text) override
    {
        seen << QStringLiteral("ask to save: ") + text;
        return saveAnswer;
    }
};

// The window's unsaved work as two flags; each save keeps its part when `saves` says it works.
class FlaggedWork : public UnsavedWork {
public:
    bool script = false, structure = false, saves = true;
    QStringList savesRun;

    bool scriptUnsaved() const override { return script; }
    bool structureUnsaved() const override { return structure; }
    void saveScript() override
    {
        savesRun << QStringLiteral("script");
        script = script && !saves;
    }
    void saveStructure() override
    {
        savesRun << QStringLiteral("structure");
        structure = structure && !saves;
    }
};

RunWork runAtOnce()
{
    return [](const QString&, const std::function<void(Progress&)>& work) {
        Progress progress;
        work(progress);
        return true;
    };
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

class TestWork : public QObject {
    Q_OBJECT

private slots:
    void twoHalvesReplaceAsOnePass_data();
    void twoHalvesReplaceAsOnePass();
    void planOfANewTextKeepsNoRuns_data();
    void planOfANewTextKeepsNoRuns();
    void writingTheTextAfterStops_data();
    void writingTheTextAfterStops();
    void closingAsksAndSavesWhatIsUnsaved_data();
    void closingAsksAndSavesWhatIsUnsaved();
    void saveAsksWhatItMust_data();
    void saveAsksWhatItMust();
    void longPastesSplitAtLineBreaksLoseNoName();
    void loadReadInPiecesGivesWhatTheWholeFileGives_data();
    void loadReadInPiecesGivesWhatTheWholeFileGives();
    void documentKnowsWhatIsUnsaved();
};

void TestWork::closingAsksAndSavesWhatIsUnsaved_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("structure");
    QTest::addColumn<Questions::Unsaved>("answer");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QStringList>("asked"); // what the question names
    QTest::addColumn<QStringList>("savesRun");
    QTest::addColumn<bool>("closes");
    using U = Questions::Unsaved;
    const QString script = QStringLiteral("script");
    const QString structure = QStringLiteral("structure");
    QTest::newRow("nothing unsaved") << false << false << U::Cancel << true << QStringList{} << QStringList{} << true;
    QTest::newRow("script, discard") << true << false << U::Discard << true << QStringList{script} << QStringList{}
                                     << true;
    QTest::newRow("script, cancel") << true << false << U::Cancel << true << QStringList{script} << QStringList{}
                                    << false;
    QTest::newRow("script, save") << true << false << U::Save << true << QStringList{script}
                                  << QStringList{script} << true;
    QTest::newRow("structure only, save runs the recipe's save alone")
        << false << true << U::Save << true << QStringList{structure} << QStringList{structure} << true;
    QTest::newRow("both, save runs both, the script first")
        << true << true << U::Save << true << QStringList{script, structure} << QStringList{script, structure}
        << true;
    QTest::newRow("both, the script's save refused: no recipe question, stays open")
        << true << true << U::Save << false << QStringList{script, structure} << QStringList{script} << false;
}

void TestWork::closingAsksAndSavesWhatIsUnsaved()
{
    QFETCH(bool, script);
    QFETCH(bool, structure);
    QFETCH(Questions::Unsaved, answer);
    QFETCH(bool, saves);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, savesRun);
    QFETCH(bool, closes);
    FlaggedWork work;
    work.script = script;
    work.structure = structure;
    work.saves = saves;
    ScriptedQuestions questions;
    questions.saveAnswer = answer;
    QCOMPARE(mayClose(work, questions), closes);
    QCOMPARE(work.savesRun, savesRun);
    if (asked.isEmpty()) {
        QVERIFY(questions.seen.isEmpty());
        return;
    }
    QCOMPARE(questions.seen.size(), 1);
    const QString question = questions.seen.first();
    QVERIFY(question.endsWith(QStringLiteral("\nSave before closing?")));
    QCOMPARE(question.contains(QStringLiteral("holds a script that has not been saved")),
        asked.contains(QStringLiteral("script")));
    QCOMPARE(question.contains(QStringLiteral("since they were last saved as a recipe")),
        asked.contains(QStringLiteral("structure")));
}

void TestWork::saveAsksWhatItMust_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("replacing");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QByteArray>("file"); // what the file holds afterwards
    QTest::addColumn<int>("savedAs"); // the encoding written, -1: nothing written
    const int ask = int(Replacing::AskFirst), replace = int(Replacing::Replace);
    const int utf8 = int(scriptfile::Encoding::Utf8), cp1252 = int(scriptfile::Encoding::Windows1252);
    const QString overwrite = QStringLiteral("confirm: File already exists,\nOverwrite ?");
    const QString fallback = QStringLiteral("confirm: The text holds characters that windows-1252");
    QTest::newRow("new file") << false << ask << QByteArray("new\r\n") << utf8 << QList<bool>{} << QStringList{}
                              << QByteArray("new\r\n") << utf8;
    QTest::newRow("existing, Yes") << true << ask << QByteArray("new") << utf8 << QList<bool>{true}
                                   << QStringList{"beep", overwrite} << QByteArray("new") << utf8;
    QTest::newRow("existing, No") << true << ask << QByteArray("new") << utf8 << QList<bool>{false}
                                  << QStringList{"beep", overwrite} << QByteArray("old") << -1;
    QTest::newRow("existing, replaced as a command does") << true << replace << QByteArray("new") << utf8
                                                          << QList<bool>{} << QStringList{} << QByteArray("new")
                                                          << utf8;
    QTest::newRow("windows-1252") << false << ask << QByteArray("caf\xc3\xa9") << cp1252 << QList<bool>{}
                                  << QStringList{} << QByteArray("caf\xe9") << cp1252;
    QTest::newRow("windows-1252 cannot hold it, UTF-8 then")
        << false << ask << QByteArray("\xe2\x86\x92") << cp1252 << QList<bool>{true} << QStringList{fallback}
        << QByteArray("\xe2\x86\x92") << utf8;
    QTest::newRow("windows-1252 cannot hold it, No")
        << true << replace << QByteArray("\xe2\x86\x92") << cp1252 << QList<bool>{false}
        << QStringList{fallback} << QByteArray("old") << -1;
}

void TestWork::saveAsksWhatItMust()
{
    QFETCH(bool, exists);
    QFETCH(int, replacing);
    QFETCH(QByteArray, text);
    QFETCH(int, encoding);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, seen);
    QFETCH(QByteArray, file);
    QFETCH(int, savedAs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.txt"));
    if (exists) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ScriptedQuestions questions;
    questions.confirmAnswers = answers;
    const std::optional<TextFormat> saved = saveScript(path, text,
        {scriptfile::Encoding(encoding), scriptfile::LineBreaks::CrLf}, Replacing(replacing), questions,
        runAtOnce());
    QCOMPARE(questions.seen.size(), seen.size());
    for (qsizetype i = 0; i < seen.size(); ++i)
        QVERIFY2(questions.seen[i].startsWith(seen[i]), qPrintable(questions.seen[i]));
    QCOMPARE(saved ? int(saved->encoding) : -1, savedAs);
    QCOMPARE(contentOf(path), exists || savedAs >= 0 ? file : QByteArray("<none>"));
}

// A paste longer than one part is checked in parts cut at line ends: wherever the cut falls among CR LF
// breaks and blank lines, every name comes through once.
void TestWork::longPastesSplitAtLineBreaksLoseNoName()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("f.txt"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString line = name + QStringLiteral("\r\n");
    const qsizetype lines = (qsizetype{1} << 20) / line.size() + 2;
    QString body;
    for (qsizetype i = 0; i < lines; ++i)
        body += line;
    // Blank lines in front move the cut across each character of a line, its CR and LF among them.
    for (qsizetype shift = 0; shift <= line.size(); ++shift) {
        Progress progress;
        const Gathered gathered = pastedFiles(QString(shift, u'\n') + body, progress);
        QCOMPARE(gathered.files.size(), lines);
        QVERIFY(!gathered.leftOut.any());
        QCOMPARE(gathered.files.first(), name);
        QCOMPARE(gathered.files.last(), name);
    }
}

void TestWork::twoHalvesReplaceAsOnePass_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    constexpr std::size_t MiB = std::size_t{1} << 20;
    // Texts of random lines, with searches and replacements drawn from the same few letters, so that
    // replacements cascade (a replacement brings about a new occurrence) and lines change on both sides
    // of the middle.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RandomText random("aAbB-", seed);
        const std::string text = randomLines(random, MiB + random.pick(MiB / 4), 1 + random.pick(300));
        std::string search;
        while (search.empty())
            search = random.text(3);
        const std::string replacement = random.text(3);
        QTest::addRow("random %u: \"%s\" -> \"%s\"", seed, search.c_str(), replacement.c_str())
            << QByteArray::fromStdString(text) << QByteArray::fromStdString(search)
            << QByteArray::fromStdString(replacement);
    }
    // Lines whose cascades ("AB" -> "BA" moves each B past every A) end within their own budget, a million
    // replacements each, but soon use up the text's: the lines after that get each occurrence replaced
    // once. The first half spends what the second would have had.
    const QByteArray heavy = QByteArray(990, 'A') + QByteArray(990, 'b') + "\r\n";
    QTest::newRow("budget spent by the first half") << heavy.repeated(600) << QByteArray("AB") << QByteArray("BA");
    QTest::newRow("budget spent, lines of both kinds")
        << (heavy.repeated(3) + QByteArray("xAbx\n").repeated(40'000)).repeated(6) << QByteArray("ab")
        << QByteArray("bA");
}

// A text of 1 MiB or more is planned in two halves side by side; the result is that of one pass.
void TestWork::twoHalvesReplaceAsOnePass()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    if (QThread::idealThreadCount() < 2)
        QSKIP("planned in one part on a single core");
    const OnePass expected = replacedInOnePass(text.toStdString(), search.toStdString(), replacement.toStdString());

    Progress progress;
    const ReplacePlan plan = planReplace(text, search.toStdString(), replacement.toStdString(), progress);
    QCOMPARE(progress.done(), std::size_t(text.size()));
    QByteArray after;
    QVERIFY(writeTextAfter(text, plan, progress, [&](QByteArrayView piece) {
        after.append(piece);
        return true;
    }));
    QCOMPARE(plan.changedLines, expected.changedLines);
    QCOMPARE(after.size(), qsizetype(expected.text.size()));
    QCOMPARE(plan.sizeAfter, after.size());
    QVERIFY(after == QByteArray::fromStdString(expected.text));
    QCOMPARE(progress.done(), 2 * std::size_t(text.size()));
}

void TestWork::planOfANewTextKeepsNoRuns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("newText");
    QTest::addColumn<bool>("budgetLasted");
    const QByteArray line = "Open Table \"/srv/gis/sheet_1234.tab\" Interactive\r\n";
    const QByteArray other = "Close Table \"/srv/gis/tile-1234.tab\"\r\n";
    // Many segments, written on two threads and put in order: each line tells where it belongs.
    QByteArray numbered;
    for (int i = 0; i < 400'000; ++i)
        numbered += "Open Table \"/srv/gis/sheet_" + QByteArray::number(i) + ".tab\" Interactive\r\n";
    QTest::newRow("every line changes, 20 MiB")
        << numbered << QByteArray("SHEET_") << QByteArray("t-") << true << true;
    QTest::newRow("a line longer than a segment")
        << line.repeated(150'000) + QByteArray(5 << 20, 'x') + "sheet\n" + line.repeated(10)
        << QByteArray("sheet") << QByteArray("tile") << true << true;
    QTest::newRow("half the lines change, the other half first")
        << other.repeated(100'000) + line.repeated(100'000) << QByteArray("sheet") << QByteArray("tile")
        << true << true;
    // Changed lines further apart than a run joins.
    QTest::newRow("a line in two thousand changes: runs in place")
        << (other.repeated(2'000) + line).repeated(100) << QByteArray("sheet") << QByteArray("tile") << false
        << true;
    const QByteArray heavy = QByteArray(990, 'A') + QByteArray(990, 'b') + "\r\n";
    QTest::newRow("budget spent: written in one pass")
        << heavy.repeated(600) << QByteArray("AB") << QByteArray("BA") << true << false;
}

// A plan that changes most of the text keeps none of its runs (they would be a copy of the new text),
// and the text after it, replaced again as it is written, is that of one pass.
void TestWork::planOfANewTextKeepsNoRuns()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, newText);
    QFETCH(bool, budgetLasted);
    const OnePass expected
        = replacedInOnePass(text.toStdString(), search.toStdString(), replacement.toStdString());
    Progress progress;
    const ReplacePlan plan = planReplace(text, search.toStdString(), replacement.toStdString(), progress);
    QCOMPARE(plan.makesNewText, newText);
    QCOMPARE(plan.runs.empty(), newText);
    QCOMPARE(plan.texts.empty(), newText);
    QCOMPARE(plan.budgetLasted, budgetLasted);
    QCOMPARE(plan.changedLines, expected.changedLines);
    QCOMPARE(plan.sizeAfter, qsizetype(expected.text.size()));
    QByteArray after;
    qsizetype largestPiece = 0;
    QVERIFY(writeTextAfter(text, plan, progress, [&](QByteArrayView piece) {
        largestPiece = std::max(largestPiece, piece.size());
        after.append(piece);
        return true;
    }));
    QVERIFY(after == QByteArray::fromStdString(expected.text));
    QVERIFY(largestPiece <= qsizetype{16} << 20);
    QCOMPARE(progress.done(), 2 * std::size_t(text.size()));
}

void TestWork::writingTheTextAfterStops_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("outcome");
    const QByteArray manySegments = QByteArray("sheet_1 x\n").repeated(2'000'000);
    const QByteArray fewChanges = (QByteArray("x\n").repeated(40'000) + "sheet_1\n").repeated(100);
    for (const auto& [name, text] : {std::pair{"new text", manySegments}, std::pair{"runs", fewChanges}}) {
        QTest::addRow("%s, cancelled", name) << text << "cancel"
                                             << "stopped";
        QTest::addRow("%s, the receiver takes no more", name) << text << "refuse"
                                                              << "stopped";
    }
    QTest::newRow("new text, no memory on the helper") << manySegments << "no memory"
                                                       << "out of memory";
    QTest::newRow("new text, no helper thread") << manySegments << "no thread"
                                                << "no thread";
}

// Writing the text after a plan stops, without waiting for ever on a thread, when it is cancelled, when
// the receiver takes no more (the new text ran out of memory), and when its helper fails.
void TestWork::writingTheTextAfterStops()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, stop);
    QFETCH(QString, outcome);
    Progress progress;
    const ReplacePlan plan = planReplace(text, "sheet_", "tile-", progress);
    int pieces = 0;
    const auto receive = [&](QByteArrayView) {
        if (++pieces == 1 && stop == "cancel")
            progress.cancel();
        return !(stop == "refuse" && pieces > 1);
    };
    if (stop == "no memory")
        workfaults::inject(workfaults::Fault::OutOfMemory);
    else if (stop == "no thread")
        workfaults::inject(workfaults::Fault::NoThread);
    QString ended;
    try {
        ended = writeTextAfter(text, plan, progress, receive) ? "written" : "stopped";
    } catch (const std::bad_alloc&) {
        ended = "out of memory";
    } catch (const std::system_error&) {
        ended = "no thread";
    }
    workfaults::inject(workfaults::Fault::None);
    QCOMPARE(ended, outcome);
}

namespace {

// A shown text as the output area keeps it: a number for each whole text put in, an edited flag that
// marking it saved clears, and its format.
class FakeShownText : public ShownText {
public:
    quint64 shownTextId() const override { return id; }
    quint64 markShownTextSaved() override
    {
        if (id == 0)
            id = ++lastId;
        edited = false;
        return id;
    }
    bool shownTextEdited() const override { return edited; }
    bool shownTextEmpty() const override { return empty; }
    QByteArrayView shownBytes() const override { return {}; }
    TextFormat shownFormat() const override { return format; }
    void setShownFormat(TextFormat newFormat) override { format = newFormat; }

    void putIn()
    {
        id = ++lastId;
        edited = false;
        empty = false;
    }

    quint64 id = 0;
    quint64 lastId = 0;
    bool edited = false;
    bool empty = true;
    TextFormat format;
};

} // namespace

void TestWork::documentKnowsWhatIsUnsaved()
{
    FakeShownText shown;
    ScriptDocument document(shown);
    QVERIFY(!document.unsaved()); // nothing loaded or saved, and empty
    shown.empty = false;
    shown.edited = true;
    QVERIFY(document.unsaved()); // typed into the empty area

    shown.putIn();
    document.loaded("/gis/all.wor");
    QCOMPARE(document.fileName(), QString("/gis/all.wor"));
    QVERIFY(!document.unsaved());
    shown.edited = true;
    QVERIFY(document.unsaved());
    shown.edited = false; // undone back to the save point
    QVERIFY(!document.unsaved());

    const quint64 loaded = shown.id;
    shown.putIn(); // Create File
    QVERIFY(document.unsaved());
    shown.id = loaded; // undone back to the loaded text
    QVERIFY(!document.unsaved());

    document.setFormat({scriptfile::Encoding::Utf8WithBom, scriptfile::LineBreaks::CrLf});
    QVERIFY(document.unsaved()); // Save would write other bytes
    document.setFormat({});
    QVERIFY(!document.unsaved());
}

// Load reads a file in pieces of 4 MiB: whatever falls on the cut between two of them (a CR LF, a UTF-8
// sequence, a long line) or only comes after the first (a byte that is not UTF-8, a lone LF or CR), it
// gives the text, encoding, line breaks and sizes that loading the whole file gives.
void TestWork::loadReadInPiecesGivesWhatTheWholeFileGives_data()
{
    constexpr qsizetype Piece = qsizetype{4} << 20;
    const auto lines = [](qsizetype size, const QByteArray& lineBreak) {
        QByteArray text;
        while (text.size() < size)
            text += "copy a.tab b.tab" + lineBreak;
        text.truncate(size);
        return text;
    };
    const auto at = [](QByteArray text, qsizetype position, const QByteArray& bytes) {
        return text.replace(position, bytes.size(), bytes);
    };
    const QByteArray crLf = lines(9 << 20, "\r\n");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("CR LF") << crLf;
    QTest::newRow("LF") << lines(9 << 20, "\n");
    QTest::newRow("CR LF cut") << at(crLf, Piece - 1, "\r\n");
    QTest::newRow("byte-order mark, CR LF cut") << "\xEF\xBB\xBF" + at(crLf, Piece - 4, "\r\n");
    QTest::newRow("lone LF past the first piece") << at(crLf, 5 << 20, "x\n");
    QTest::newRow("lone CR at the cut") << at(crLf, Piece - 1, "\rx");
    QTest::newRow("lone CR at the end") << crLf + "\r";
    QTest::newRow("windows-1252 past the first piece") << at(crLf, 6 << 20, "\xE9");
    QTest::newRow("sequence cut after one byte") << at(crLf, Piece - 1, "\xE2\x82\xAC");
    QTest::newRow("sequence cut after two bytes") << at(crLf, Piece - 2, "\xE2\x82\xAC");
    QTest::newRow("four-byte sequence cut") << at(crLf, Piece - 3, "\xF0\x9F\x98\x80");
    QTest::newRow("bad sequence cut") << at(crLf, Piece - 2, "\xE2\x82x");
    QTest::newRow("sequence cut at the end") << crLf + "\xE2\x82";
    QTest::newRow("longest line taken, cut")
        << at(crLf, Piece - 100, QByteArray(arealimits::LongestLine, 'a') + "\r\n");
    QTest::newRow("line too long, cut")
        << at(crLf, Piece - 100, QByteArray(arealimits::LongestLine + 1, 'a') + "\r\n");
    QTest::newRow("line too long at the end") << crLf + QByteArray(arealimits::LongestLine + 1, 'a');
    // Not UTF-8: read again as windows-1252, a piece at a time when the text can go in as it stands.
    const QByteArray accents = "caf\xE9 \x80 \x81 \x9F \xFF";
    QTest::newRow("windows-1252 across the cuts")
        << at(at(at(crLf, 10, accents), Piece - 3, accents), 2 * Piece - 2, accents);
    QTest::newRow("windows-1252, LF") << at(lines(9 << 20, "\n"), Piece - 1, accents);
    QTest::newRow("windows-1252, line breaks mixed") << at(at(crLf, 10, accents), 7 << 20, "x\n");
    QTest::newRow("windows-1252 after a byte-order mark") << "\xEF\xBB\xBF" + at(crLf, 20, accents);
    QTest::newRow("windows-1252, line too long once made UTF-8")
        << at(crLf, 100, QByteArray(arealimits::LongestLine - 3, '\xE9') + "\r\n");
}

void TestWork::loadReadInPiecesGivesWhatTheWholeFileGives()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.wor"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
    }
    QByteArray sunk;
    int begun = 0;
    const TextSink sink{[&](qsizetype) {
                            ++begun;
                            sunk.clear();
                            return true;
                        },
        [&](QByteArrayView bytes) {
            sunk += bytes;
            return true;
        },
        [&] { sunk.clear(); }};
    Progress progress;
    const LoadedText loaded = loadText(path, progress, sink);

    const scriptfile::LoadResult whole = scriptfile::load(path);
    QVERIFY(whole.loaded);
    const QByteArray& text = whole.loaded->text;
    const qsizetype longestLine = arealimits::longestLineOf(text);
    QVERIFY(loaded.error.isEmpty());
    QCOMPARE(loaded.encoding, whole.loaded->encoding);
    QCOMPARE(loaded.lineBreaks, whole.loaded->lineBreaks);
    QCOMPARE(loaded.size, text.size());
    QCOMPARE(loaded.longestLine, longestLine);
    QCOMPARE(loaded.made, arealimits::takes(text.size(), longestLine));
    if (loaded.made)
        QVERIFY(sunk == text);
    QVERIFY(begun >= (loaded.made ? 1 : 0));
    // A windows-1252 file whose line breaks stay goes in a piece at a time on its second reading, not
    // through a copy of the whole file.
    const bool decodedAsItStands = whole.loaded->encoding == scriptfile::Encoding::Windows1252
        && text == scriptfile::detail::utf8FromWindows1252(file, scriptfile::detail::utf8SizeOfWindows1252(file));
    if (loaded.made && decodedAsItStands)
        QCOMPARE(begun, 2);
}

QTEST_GUILESS_MAIN(TestWork)
#include "tst_work.moc"
