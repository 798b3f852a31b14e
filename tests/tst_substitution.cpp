/*
 * Tests the engine's text replacement, which ignores the case of ASCII letters and may match again
 * in text it has just put in. Expected results come from fixed tables, from a slow reference that
 * carries out the replacement steps literally, and from checking one engine function against
 * another on random input. A cascade that outruns its budget must give the single-pass result
 * instead, so rows and loops are built around how many replacements a line needs. The whole-text
 * function reports changed lines through a callback, and a helper here rebuilds the text from
 * those reports so that it can be compared.
 */
#include "EngineReference.h"
#include "RandomText.h"
#include "ScriptEngine.h"

#include <QTest>

#include <atomic>
#include <optional>
#include <random>

using engine::CascadeBudget;
using engine::ReplaceInLines;
using engine::ReplaceInText;
using engine::SostStrExt;

namespace {

// Works on its own copy and changes only the bytes a to z, so the length stays the same and bytes
// above 0x7f pass through. Positions found in the result therefore also hold in the text it was
// made from.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The replacement steps taken literally: two whole copies rebuilt and searched from the start after
// every replacement. Empty when they have not ended after `maxSteps` replacements.
std::optional<std::string> literalSteps(
    const std::string& line, const std::string& search, const std::string& replacement, int maxSteps)
{
    // `r` collects the result in its real case and `w` is the copy that is searched. Both get the
    // same insertions at the same place, so they stay equally long and a position found in `w` is
    // valid in `r`.
    std::string r = line;
    std::string w = upper(line);
    const std::string k = upper(search);
    const std::size_t l = search.size();
    // An empty search is found at position 0 of any text, so without this return the loop would
    // run until `maxSteps` and report a cascade that does not end.
    if (l == 0)
        return r;
    int steps = 0;
    // The search starts at the front again each time because a replacement can complete a match
    // further left. "AAB" with "ab" -> "B" becomes "AB" and then "B".
    for (std::size_t p = w.find(k); p != std::string::npos; p = w.find(k)) {
        // Counted before replacing: exactly `maxSteps` replacements may take place, and only a
        // further match gives the empty result.
        if (++steps > maxSteps)
            return std::nullopt;
        // `w` takes the text before the match from `r`, in its real case, and the replacement as
        // given; only the part after the match stays upper-cased. As `k` is upper-cased, a
        // lower-case letter up to the end of the inserted text can no longer match. "aab" with
        // "ab" -> "B" thus becomes "aB" and stops, while "AAB" goes on to "B".
        w = r.substr(0, p) + replacement + w.substr(p + l);
        r = r.substr(0, p) + replacement + r.substr(p + l);
    }
    return r;
}

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Points into the array without copying, so the array must outlive the view and stay unchanged.
// The callers pass local variables, not temporaries.
std::string_view view(const QByteArray& a)
{
    return std::string_view(a.constData(), std::size_t(a.size()));
}

// What ReplaceInText reports, and the text with the reported lines put in.
struct TextReplaced {
    std::string text;
    // Line indexes, counted from 0, in the order the callback received them. Kept apart from the
    // count in `result` so that a test can compare the two.
    std::vector<std::size_t> changedLines;
    engine::TextReplaceResult result;
};

// Rebuilds the whole text from the callback's reports. The caller passes the budget, so that one
// budget can serve several calls.
TextReplaced replaceInText(std::string_view text, std::string_view search, std::string_view replacement,
    CascadeBudget& budget, const std::atomic<bool>* cancel = nullptr,
    std::atomic<std::size_t>* bytesDone = nullptr)
{
    TextReplaced out;
    // End of the part of the source already dealt with. Line breaks and unchanged lines are not
    // reported; they get into the output as the gap between `copied` and the next `start`. This
    // relies on reports that come in ascending order without overlap, since `start - copied` is
    // unsigned.
    std::size_t copied = 0;
    out.result = ReplaceInText(
        text, search, replacement, budget,
        [&](std::size_t index, std::size_t start, std::size_t length, std::string&& newText) {
            out.text.append(text.substr(copied, start - copied));
            out.text += newText;
            copied = start + length;
            out.changedLines.push_back(index);
        },
        cancel, bytesDone);
    // Adds what follows the last reported line. With no report at all, this copies the whole text.
    out.text.append(text.substr(copied));
    return out;
}

// Makes a new budget from the size of the text for each call, so table rows and random cases
// cannot use up each other's replacements.
TextReplaced replaceInText(std::string_view text, std::string_view search, std::string_view replacement)
{
    CascadeBudget budget = CascadeBudget::forText(text.size());
    return replaceInText(text, search, replacement, budget);
}

// n times "A", then "B": with "ab" -> "BBA" each replacement forms a new occurrence further left, until
// 2^n - 1 replacements give 2^n times "B" and n times "A".
std::string cascadingLine(int n)
{
    return std::string(std::size_t(n), 'A') + "B";
}
// Result of the full cascade for `cascadingLine(n)`. For n = 2: "AAB", "ABBA", "BBABA", "BBBBAA",
// which is 3 replacements, each adding one byte. The size doubles with every step of n, so keep n
// small.
std::string cascaded(int n)
{
    return std::string(std::size_t{1} << n, 'B') + std::string(std::size_t(n), 'A');
}
// Every occurrence replaced once, inserted text not looked at again.
std::string replacedOnce(int n)
{
    // Needs n of at least 1, because n - 1 is converted to an unsigned size. For n = 4, "AAAAB"
    // gives "AAABBA".
    return std::string(std::size_t(n - 1), 'A') + "BBA";
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot ending in `_data` fills the table
// for the slot of the same name without that ending, which then runs once for each row; column
// names and types must match its QFETCH lines.
class TestSubstitution : public QObject {
    Q_OBJECT

private slots:
    void replacesAsTheStepsDo_data();
    void replacesAsTheStepsDo();
    void endlessCascadesReplaceEachOccurrenceOnce_data();
    void endlessCascadesReplaceEachOccurrenceOnce();
    void agreesWithTheLiteralStepsOnRandomLines();
    void longCascadeEndsWithinTheBudget();
    void replaceInLinesCountsChangedLines_data();
    void replaceInLinesCountsChangedLines();
    void budgetIsSharedByTheLines();
    void replaceInTextSplitsLinesAtLineFeeds_data();
    void replaceInTextSplitsLinesAtLineFeeds();
    void replaceInTextAgreesWithReplaceInLines();
    void replaceInTextStopsWhenCancelled();
};

void TestSubstitution::replacesAsTheStepsDo_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty line") << QByteArray() << QByteArray("abc") << QByteArray("x") << QByteArray();
    QTest::newRow("empty search") << QByteArray("abc") << QByteArray() << QByteArray("x")
                                  << QByteArray("abc");
    QTest::newRow("any case") << QByteArray("Dir dir DIR") << QByteArray("dir") << QByteArray("x")
                              << QByteArray("x x x");
    QTest::newRow("empty replacement")
        << QByteArray("abcABC") << QByteArray("b") << QByteArray() << QByteArray("acAC");
    QTest::newRow("case after a match kept")
        << QByteArray("%$abc") << QByteArray("$") << QByteArray("name") << QByteArray("%nameabc");
    QTest::newRow("wildcards in the replacement stay")
        << QByteArray("%$!") << QByteArray("%") << QByteArray("C:\\maps\\") << QByteArray("C:\\maps\\$!");
    // The inserted "abc" is lower case and the search is compared in upper case, so it is not
    // found again and the replacement ends after one step.
    QTest::newRow("same text other case")
        << QByteArray("ABC") << QByteArray("abc") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("match formed again")
        << QByteArray("AAB") << QByteArray("ab") << QByteArray("B") << QByteArray("B");
    QTest::newRow("exact before the replacement")
        << QByteArray("aab") << QByteArray("ab") << QByteArray("B") << QByteArray("aB");
    // Only the "t" in the search ignores case. The second word starts with other bytes above 0x7f,
    // so it does not match and keeps its case.
    QTest::newRow("bytes above 0x7f untouched")
        << QByteArray("\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89") << QByteArray("\xc3\xa9t") << QByteArray("x")
        << QByteArray("x\xc3\xa9 \xc3\x89T\xc3\x89");
    QTest::newRow("search longer than line")
        << QByteArray("ab") << QByteArray("abc") << QByteArray("x") << QByteArray("ab");
}

void TestSubstitution::replacesAsTheStepsDo()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    const std::string result
        = SostStrExt(line.toStdString(), search.toStdString(), replacement.toStdString());
    QCOMPARE(bytes(result), expected);
    // Running the reference over the same rows ties it to the hand-written results, which gives
    // the random comparison further down a checked basis.
    const auto literal
        = literalSteps(line.toStdString(), search.toStdString(), replacement.toStdString(), 1000);
    QVERIFY(literal);
    QCOMPARE(bytes(*literal), expected);
}

// The literal steps are not run on these rows: they would go on without end or, in the last row,
// take 2^60 - 1 replacements. The expected text is the single-pass result.
void TestSubstitution::endlessCascadesReplaceEachOccurrenceOnce_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("replacement holds the upper-cased search")
        << QByteArray("axbx") << QByteArray("x") << QByteArray("X") << QByteArray("aXbX");
    QTest::newRow("windows folder with a percent sign")
        << QByteArray("copy \"%$!\"") << QByteArray("%") << QByteArray("C:\\100%\\")
        << QByteArray("copy \"C:\\100%\\$!\"");
    QTest::newRow("posix folder with a percent sign")
        << QByteArray("%%") << QByteArray("%") << QByteArray("/data/100%/")
        << QByteArray("/data/100%//data/100%/");
    // The replacement alone does not contain "AB", but the "A" left in front of it completes one:
    // "ABBAA" becomes "BBAABAA", which holds "AB" again, and so on.
    QTest::newRow("match formed with the bytes beside it")
        << QByteArray("AAB") << QByteArray("ab") << QByteArray("BBAA") << QByteArray("ABBAA");
    QTest::newRow("exponential cascade")
        << QByteArray(60, 'A') + "B" << QByteArray("ab") << QByteArray("BBA") << QByteArray(59, 'A') + "BBA";
}

void TestSubstitution::endlessCascadesReplaceEachOccurrenceOnce()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(
        bytes(SostStrExt(line.toStdString(), search.toStdString(), replacement.toStdString())), expected);
}

void TestSubstitution::agreesWithTheLiteralStepsOnRandomLines()
{
    // Few distinct bytes, so that matches, cascades and case differences are frequent.
    const std::string alphabet = "aAbB%$!\xe9\xc9 ";
    // The fixed seed makes a failing case come back on the next run with the same standard
    // library; the distributions may give other values with another one.
    std::mt19937 random(20261215);
    const auto randomText = [&](int maxLength) {
        std::string text(std::uniform_int_distribution<int>(0, maxLength)(random), ' ');
        for (char& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        return text;
    };
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string line = randomText(12);
        const std::string search = randomText(3);
        const std::string replacement = randomText(4);
        // Lines that need more than 300 replacements are skipped, since there the engine may
        // rightly give its single-pass result, which the literal steps do not model.
        const auto literal = literalSteps(line, search, replacement, 300);
        if (!literal)
            continue;
        const std::string result = SostStrExt(line, search, replacement);
        if (result != *literal)
            QFAIL(qPrintable(QString("line '%1' search '%2' replacement '%3': '%4', steps give '%5'")
                                 .arg(QString::fromLatin1(line), QString::fromLatin1(search),
                                     QString::fromLatin1(replacement), QString::fromLatin1(result),
                                     QString::fromLatin1(*literal))));
        ++compared;
    }
    // Guards against a test that passes by skipping: if too many random cases ran over the step
    // limit, little would have been compared.
    QVERIFY(compared > 150000);
}

void TestSubstitution::longCascadeEndsWithinTheBudget()
{
    // 2^16 - 1 replacements, each one restarting the search at the front of the line.
    const std::string line = std::string(16, 'A') + "B";
    const std::string result = SostStrExt(line, "ab", "BBA");
    // The line starts with 17 bytes and each of the 65535 replacements adds one, which makes
    // 65552. Checking the size first keeps a failure short before the long texts are compared.
    QCOMPARE(result.size(), std::size_t{16 + 65536});
    QCOMPARE(result, std::string(65536, 'B') + std::string(16, 'A'));
}

void TestSubstitution::replaceInLinesCountsChangedLines_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<int>("count");

    const QByteArrayList some{"abc abc abc", "xyz", "ABC"};
    QTest::newRow("empty search") << some << QByteArray() << QByteArray("q") << some << 0;
    QTest::newRow("no lines") << QByteArrayList() << QByteArray("a") << QByteArray("b") << QByteArrayList()
                              << 0;
    QTest::newRow("a line counts once")
        << some << QByteArray("abc") << QByteArray("d") << QByteArrayList{"d d d", "xyz", "d"} << 2;
    // "abc" is replaced by the same bytes and does not count, while "ABC" becomes "abc" and does.
    // What counts is a change in the line, not a match.
    QTest::newRow("same text same case not counted")
        << QByteArrayList{"abc", "ABC"} << QByteArray("abc") << QByteArray("abc")
        << QByteArrayList{"abc", "abc"} << 1;
    QTest::newRow("empty lines kept") << QByteArrayList{"", "a", ""} << QByteArray("a") << QByteArray("")
                                      << QByteArrayList{"", "", ""} << 1;
}

void TestSubstitution::replaceInLinesCountsChangedLines()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArrayList, expected);
    QFETCH(int, count);
    std::vector<std::string> work;
    for (const QByteArray& line : lines)
        work.push_back(line.toStdString());
    // The lines are changed in place and the return value is the number of changed lines, so
    // `work` is read only after this call.
    QCOMPARE(ReplaceInLines(work, search.toStdString(), replacement.toStdString()), std::size_t(count));
    QByteArrayList result;
    for (const std::string& line : work)
        result << bytes(line);
    QCOMPARE(result, expected);
}

// The order of the calls matters, as each one starts with what the one before left in `budget`:
// 40, 25, 10, then 0.
void TestSubstitution::budgetIsSharedByTheLines()
{
    // 4 A's take 15 replacements: the first two lines fit into 40, the third finds 10 left and takes
    // the single-pass result, and the lines after it find the budget spent.
    CascadeBudget budget(40);
    const std::string line = cascadingLine(4);
    QCOMPARE(SostStrExt(line, "ab", "BBA", budget), cascaded(4));
    QCOMPARE(SostStrExt(line, "ab", "BBA", budget), cascaded(4));
    QCOMPARE(budget.left(), std::size_t{10});
    QCOMPARE(SostStrExt(line, "ab", "BBA", budget), replacedOnce(4));
    // A cascade that does not fit still uses up what was left, although its partial result is
    // dropped for the single-pass one.
    QCOMPARE(budget.left(), std::size_t{0});
    QCOMPARE(SostStrExt(line, "ab", "BBA", budget), replacedOnce(4));
    QCOMPARE(SostStrExt("AAB xyz", "xyz", "q", budget), std::string("AAB q")); // no cascade: no budget used
    QCOMPARE(SostStrExt(line, "ab", "BBA"), cascaded(4)); // a line of its own has its own budget

    // A line never gets more than its own budget, however much is shared.
    CascadeBudget ample(100'000'000);
    // 21 A's would take 2,097,151 replacements. The shared budget could pay for them, so only the
    // limit for a single line can cause the single-pass result here.
    QCOMPARE(SostStrExt(cascadingLine(21), "ab", "BBA", ample), replacedOnce(21));

    // A Replace gets 1,000,000 + 4 per byte for all its lines: 16 lines of 2^16 - 1 replacements are
    // too many, and the lines from the one that finds it spent on take the single-pass result.
    std::vector<std::string> lines(20, cascadingLine(16));
    QCOMPARE(ReplaceInLines(lines, "ab", "BBA"), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], i < 15 ? cascaded(16) : replacedOnce(16));
}

void TestSubstitution::replaceInTextSplitsLinesAtLineFeeds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<int>>("changedLines");

    QTest::newRow("LF") << QByteArray("abc\nxyz\nABC\n") << QByteArray("abc") << QByteArray("d")
                        << QByteArray("d\nxyz\nd\n") << QList<int>{0, 2};
    QTest::newRow("CR LF") << QByteArray("abc\r\nxyz\r\nABC\r\n") << QByteArray("abc") << QByteArray("d")
                           << QByteArray("d\r\nxyz\r\nd\r\n") << QList<int>{0, 2};
    QTest::newRow("CR of CR LF is no part of the line")
        << QByteArray("abc\r\nabc") << QByteArray("c\r") << QByteArray("-") << QByteArray("abc\r\nabc")
        << QList<int>{};
    // A CR belongs to the line break only directly before a LF. The one at the very end of the
    // text has no LF after it, so it is replaced like the others inside the lines.
    QTest::newRow("lone CR is a character")
        << QByteArray("x\ra\rb\r\nc\r") << QByteArray("\r") << QByteArray("|") << QByteArray("x|a|b\r\nc|")
        << QList<int>{0, 1};
    QTest::newRow("no final line break") << QByteArray("abc\nabc") << QByteArray("ABC") << QByteArray("")
                                         << QByteArray("\n") << QList<int>{0, 1};
    QTest::newRow("empty lines") << QByteArray("\n\r\nab\n\n") << QByteArray("b") << QByteArray("c")
                                 << QByteArray("\n\r\nac\n\n") << QList<int>{2};
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << QByteArray("b") << QByteArray()
                                << QList<int>{};
    QTest::newRow("empty search") << QByteArray("abc\n") << QByteArray() << QByteArray("b")
                                  << QByteArray("abc\n") << QList<int>{};
    QTest::newRow("search across a line break never found")
        << QByteArray("a\nb\n") << QByteArray("a\nb") << QByteArray("x") << QByteArray("a\nb\n")
        << QList<int>{};
    QTest::newRow("same text same case not counted")
        << QByteArray("abc\nABC") << QByteArray("abc") << QByteArray("abc") << QByteArray("abc\nabc")
        << QList<int>{1};
    QTest::newRow("cascade") << QByteArray("AAB\r\naab") << QByteArray("ab") << QByteArray("B")
                             << QByteArray("B\r\naB") << QList<int>{0, 1};
}

void TestSubstitution::replaceInTextSplitsLinesAtLineFeeds()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QFETCH(QList<int>, changedLines);
    const TextReplaced replaced = replaceInText(view(text), view(search), view(replacement));
    QCOMPARE(bytes(replaced.text), expected);
    QCOMPARE(replaced.result.changedLines, std::size_t(changedLines.size()));
    // Compares the indexes themselves, since a correct count could still come from the wrong
    // lines.
    QCOMPARE(replaced.changedLines, std::vector<std::size_t>(changedLines.begin(), changedLines.end()));
    QVERIFY(!replaced.result.stopped);
}

void TestSubstitution::replaceInTextAgreesWithReplaceInLines()
{
    RandomText random("aAbB\r ", 31);
    const std::vector<std::string> lineBreaks{"\n", "\r\n"};
    const auto join = [](const std::vector<std::string>& lines, const std::vector<std::string>& breaks) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + breaks[i];
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> lines(random.pick(5));
        std::vector<std::string> breaks;
        for (std::string& line : lines) {
            line = random.text(8);
            // "a\r" followed by "\n" would be read as "a" with a CR LF break, so the text and the
            // list of lines would no longer describe the same input.
            if (!line.empty() && line.back() == '\r')
                line.back() = 'a'; // a CR there would belong to the line break
            breaks.push_back(lineBreaks[random.pick(2)]);
        }
        if (!breaks.empty() && random.pick(2) == 0)
            breaks.back().clear(); // no final line break
        const std::string search = random.text(2);
        const std::string replacement = random.text(3);

        // Must come before `ReplaceInLines`, which overwrites `lines`; joined afterwards, the text
        // would already hold the replacements. `breaks` stays as it is and serves for both joins.
        const TextReplaced replaced = replaceInText(join(lines, breaks), search, replacement);
        const std::size_t count = ReplaceInLines(lines, search, replacement);
        QCOMPARE(replaced.result.changedLines, count);
        QCOMPARE(replaced.text, join(lines, breaks));
    }
}

void TestSubstitution::replaceInTextStopsWhenCancelled()
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "abc\r\n";
    CascadeBudget budget = CascadeBudget::forText(text.size());
    std::atomic<bool> cancel = false;
    std::atomic<std::size_t> bytesDone = 0;

    const TextReplaced whole = replaceInText(text, "b", "x", budget, &cancel, &bytesDone);
    QVERIFY(!whole.result.stopped);
    QCOMPARE(whole.result.changedLines, std::size_t{20000});
    // After a run that was not stopped, the progress count has reached the full size, line breaks
    // included.
    QCOMPARE(bytesDone.load(), text.size());

    // Cancelled at the first change: the lines up to the next look at the flag are reported, no more.
    std::size_t reported = 0;
    // Sets the flag from inside the callback, so the cancellation falls in the middle of the run
    // without a second thread or any timing.
    const auto stopAtOnce = [&](std::size_t, std::size_t, std::size_t, std::string&&) {
        ++reported;
        cancel = true;
    };
    cancel = false;
    bytesDone = 0;
    const auto stopped = ReplaceInText(text, "b", "x", budget, stopAtOnce, &cancel, &bytesDone);
    QVERIFY(stopped.stopped);
    QCOMPARE(stopped.changedLines, reported);
    // The exact number depends on how often the engine looks at the flag, so the test only asks
    // that it stops somewhere before the end.
    QVERIFY(reported > 0 && reported < 20000);
    // Each line is 5 bytes with its CR LF and each one changes, so the number of reports times 5
    // is the offset at which the run stopped.
    QCOMPARE(bytesDone.load(), reported * 5); // where the first line not looked at starts

    reported = 0;
    // `cancel` is still true from the run before, so this call has to stop before it reports its
    // first line.
    const auto cancelledBefore = ReplaceInText(text, "b", "x", budget, stopAtOnce, &cancel, &bytesDone);
    QVERIFY(cancelledBefore.stopped);
    QCOMPARE(reported, std::size_t{0});
}

// Makes a `main` without an application object, which is enough here because the tests use neither
// an event loop nor windows.
QTEST_APPLESS_MAIN(TestSubstitution)
#include "tst_substitution.moc"
