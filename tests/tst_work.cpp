#include "Progress.h"
#include "RandomText.h"
#include "ReplacePlanning.h"
#include "ScriptEngine.h"

#include <QTest>
#include <QThread>

#include <string>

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

} // namespace

class TestWork : public QObject {
    Q_OBJECT

private slots:
    void twoHalvesReplaceAsOnePass_data();
    void twoHalvesReplaceAsOnePass();
};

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
    QByteArray after;
    for (const QByteArrayView part : partsAfter(text, plan))
        after.append(part);
    QCOMPARE(plan.changedLines, expected.changedLines);
    QCOMPARE(after.size(), qsizetype(expected.text.size()));
    QCOMPARE(plan.sizeAfter, after.size());
    QVERIFY(after == QByteArray::fromStdString(expected.text));
    QCOMPARE(progress.done(), std::size_t(text.size()));
}

QTEST_GUILESS_MAIN(TestWork)
#include "tst_work.moc"
