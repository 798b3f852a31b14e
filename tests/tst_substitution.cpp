#include "ScriptEngine.h"

#include <QTest>

#include <optional>
#include <random>

using engine::ReplaceInLines;
using engine::SostStrExt;

namespace {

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
    std::string r = line;
    std::string w = upper(line);
    const std::string k = upper(search);
    const std::size_t l = search.size();
    if (l == 0)
        return r;
    int steps = 0;
    for (std::size_t p = w.find(k); p != std::string::npos; p = w.find(k)) {
        if (++steps > maxSteps)
            return std::nullopt;
        w = r.substr(0, p) + replacement + w.substr(p + l);
        r = r.substr(0, p) + replacement + r.substr(p + l);
    }
    return r;
}

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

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
    QTest::newRow("same text other case")
        << QByteArray("ABC") << QByteArray("abc") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("match formed again")
        << QByteArray("AAB") << QByteArray("ab") << QByteArray("B") << QByteArray("B");
    QTest::newRow("exact before the replacement")
        << QByteArray("aab") << QByteArray("ab") << QByteArray("B") << QByteArray("aB");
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
    const auto literal
        = literalSteps(line.toStdString(), search.toStdString(), replacement.toStdString(), 1000);
    QVERIFY(literal);
    QCOMPARE(bytes(*literal), expected);
}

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
    QVERIFY(compared > 150000);
}

void TestSubstitution::longCascadeEndsWithinTheBudget()
{
    // 2^16 - 1 replacements, each one restarting the search at the front of the line.
    const std::string line = std::string(16, 'A') + "B";
    const std::string result = SostStrExt(line, "ab", "BBA");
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
    QCOMPARE(ReplaceInLines(work, search.toStdString(), replacement.toStdString()), std::size_t(count));
    QByteArrayList result;
    for (const std::string& line : work)
        result << bytes(line);
    QCOMPARE(result, expected);
}

QTEST_APPLESS_MAIN(TestSubstitution)
#include "tst_substitution.moc"
