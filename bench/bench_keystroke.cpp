// A caret move and a typed letter at the end of a 2,000,000-line text (about 134 MB) in a shown output
// area, each with the repaint it causes: with the program's accessibility object and, in the same run,
// with the component's own (QsciAccessibleScintillaBase), which counts the characters from the start of the
// text on every screen update. Also the first letter typed after the text was set, and what the program's
// UTF-16 line index costs on that text, and the find bar's search through it.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise. The counter "a11y_active" says whether an accessibility
// client was active (QAccessible::isActive()); bench/README.md shows a run with an active AT-SPI bridge.
#include "FindBar.h"
#include "AreaBytes.h"
#include "LargePages.h"
#include "OutputAccessible.h"
#include "OutputArea.h"
#include "Timing.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

using Sci = QsciScintillaBase;

enum class Accessible { Program, Component };

constexpr int Lines = 2'000'000;

// Lines of a generated script, with a non-ASCII letter in each, so that no line is one unit per byte.
const QByteArray& largeText()
{
    static const QByteArray text = [] {
        QByteArray bytes;
        bytes.reserve(qsizetype(Lines) * 68);
        for (int i = 0; i < Lines; ++i)
            bytes += "Export \"/srv/gis/r\xC3\xA9gion" + QByteArray::number(i % 97) + "/sh_"
                + QByteArray::number(i) + ".tab\" Into \"s.MIF\" Type \"MIF\"\r\n";
        return bytes;
    }();
    return text;
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : 0;
}

bool hasUtf16Index(const OutputArea& area)
{
    return area.send(Sci::SCI_GETLINECHARACTERINDEX) & Sci::SC_LINECHARACTERINDEX_UTF16;
}

// Paints what the last keystroke left to paint, as the event loop would.
void paint()
{
    QApplication::processEvents();
}

// A shown area with the large text and the caret at its end. One at a time: each holds the text about
// twice over. Qt builds the area's accessibility object when the area is shown; the component's own is
// had by taking the program's factory away until then.
struct ShownArea {
    std::unique_ptr<OutputArea> area;
    Accessible object = Accessible::Program;
    int paints = 0;
};
ShownArea shown; // emptied before the application goes

void typeAndTakeBack(OutputArea& area)
{
    QTest::keyClick(&area, Qt::Key_A);
    paint();
    QTest::keyClick(&area, Qt::Key_Backspace);
    paint();
}

OutputArea& shownArea(Accessible object)
{
    if (shown.area && shown.object == object)
        return *shown.area;
    shown.area.reset();
    shown.area = std::make_unique<OutputArea>();
    shown.object = object;
    OutputArea& area = *shown.area;
    QObject::connect(&area, &QsciScintillaBase::SCN_PAINTED, [] { ++shown.paints; });
    if (object == Accessible::Component)
        QAccessible::removeFactory(OutputAccessible::create);
    area.resize(900, 600);
    setAreaBytes(area, largeText());
    area.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    OutputAccessible::install();
    const bool programs = dynamic_cast<OutputAccessible*>(iface);
    if (programs != (object == Accessible::Program) || !iface->textInterface())
        qFatal("the area has not the accessibility object asked for");
    area.send(Sci::SCI_DOCUMENTEND);
    paint();
    // What happens once is done here, outside the timing: the line index, when a client is active, and the
    // first letter's growing of the component's buffer (BM_FirstTypedLetterAfterSetBytes times that).
    QTest::keyClick(&area, Qt::Key_Left);
    paint();
    QTest::keyClick(&area, Qt::Key_Right);
    paint();
    typeAndTakeBack(area);
    return area;
}

// The label and counters of a keystroke benchmark; `paints` are those since `paintsBefore`.
void describe(benchmark::State& state, Accessible object, int paintsBefore)
{
    state.SetLabel(object == Accessible::Program ? "program's accessibility object"
                                                 : "component's accessibility object");
    state.counters["a11y_active"] = QAccessible::isActive();
    state.counters["utf16_index"] = hasUtf16Index(*shown.area);
    state.counters["paints"]
        = benchmark::Counter(shown.paints - paintsBefore, benchmark::Counter::kAvgIterations);
}

// Left and Right in turn at the end of the text, each painted.
void BM_CaretMoveAtEnd(benchmark::State& state, Accessible object)
{
    OutputArea& area = shownArea(object);
    const int paintsBefore = shown.paints;
    bool left = true;
    for (auto _ : state) {
        QTest::keyClick(&area, left ? Qt::Key_Left : Qt::Key_Right);
        paint();
        left = !left;
    }
    describe(state, object, paintsBefore);
}

// A letter typed at the end, painted; its Backspace, untimed, keeps the text as it was.
void BM_TypedLetterAtEnd(benchmark::State& state, Accessible object)
{
    OutputArea& area = shownArea(object);
    const int paintsBefore = shown.paints;
    for (auto _ : state) {
        state.SetIterationTime(secondsOf([&] {
            QTest::keyClick(&area, Qt::Key_A);
            paint();
        }));
        QTest::keyClick(&area, Qt::Key_Backspace);
        paint();
    }
    describe(state, object, paintsBefore);
}

// A caret move, then what a screen reader asks on hearing of it: where the caret is, the line there and
// the length of the text.
void BM_CaretMoveAndScreenReaderQuestions(benchmark::State& state, Accessible object)
{
    OutputArea& area = shownArea(object);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&area)->textInterface();
    const auto ask = [text] {
        int start = -1;
        int end = -1;
        benchmark::DoNotOptimize(
            text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end));
        benchmark::DoNotOptimize(text->characterCount());
    };
    ask(); // the program's line index is made at the first question
    const int paintsBefore = shown.paints;
    bool left = true;
    for (auto _ : state) {
        QTest::keyClick(&area, left ? Qt::Key_Left : Qt::Key_Right);
        paint();
        ask();
        left = !left;
    }
    describe(state, object, paintsBefore);
}

// The first letter typed at the end after the text was set, painted: the component grows its buffer then.
void BM_FirstTypedLetterAfterSetBytes(benchmark::State& state)
{
    for (auto _ : state) {
        auto area = std::make_unique<OutputArea>();
        area->resize(900, 600);
        setAreaBytes(*area, largeText());
        area->show();
        area->send(Sci::SCI_DOCUMENTEND);
        paint();
        state.SetIterationTime(secondsOf([&] {
            QTest::keyClick(area.get(), Qt::Key_A);
            paint();
        }));
    }
}

// Making the UTF-16 line index of the large text, and the memory it holds.
void BM_Utf16IndexOfLargeText(benchmark::State& state)
{
    OutputArea area;
    setAreaBytes(area, largeText());
    double addedMiB = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        area.send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
        state.PauseTiming();
        addedMiB = std::max(addedMiB, residentMiB() - before);
        area.send(Sci::SCI_RELEASELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
        state.ResumeTiming();
    }
    state.counters["added_MiB"] = addedMiB;
    state.counters["text_MB"] = double(largeText().size()) / 1e6;
}

// Putting the large text in an empty area, without the index and with it kept up to date.
void BM_SetLargeText(benchmark::State& state)
{
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto area = std::make_unique<OutputArea>();
        if (indexed)
            area->send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
        state.ResumeTiming();
        setAreaBytes(*area, largeText());
        state.PauseTiming();
        area.reset();
        state.ResumeTiming();
    }
    state.SetLabel(indexed ? "with the UTF-16 index" : "without the UTF-16 index");
}

// The find bar's search (QScintilla's findFirst) over the large text from its start: a text on its last line,
// as typed and as a regular expression, and one that is nowhere (the whole text read).
void BM_FindOverLargeText(benchmark::State& state)
{
    static const struct {
        const char* label;
        const char* text;
        bool regex;
        bool matchCase;
    } finds[] = {{"last line, any case", "sh_1999999.tab", false, false},
        {"last line, match case", "sh_1999999.tab", false, true},
        {"last line, regular expression", "sh_19999[0-9]+\\.tab", true, true},
        {"nowhere, any case", "no such name", false, false}};
    const auto& find = finds[state.range(0)];
    OutputArea area;
    area.resize(900, 600);
    setAreaBytes(area, largeText());
    bool found = false;
    for (auto _ : state) {
        area.send(Sci::SCI_DOCUMENTSTART);
        found = area.findFirst(QString::fromLatin1(find.text), find.regex, find.matchCase, false, false, true, 0, 0,
            true, false, find.regex);
    }
    state.SetLabel(find.label);
    state.counters["found"] = found;
    state.counters["lines"] = double(area.send(Sci::SCI_GETLINECOUNT));
}

// The same through the find bar, which searches in pieces of some megabytes and lets the window's events
// run between them: "events_runs" is how often they ran.
void BM_FindBarOverLargeText(benchmark::State& state)
{
    OutputArea area;
    area.resize(900, 600);
    setAreaBytes(area, largeText());
    FindBar bar(&area);
    bar.txFind->setText(state.range(0) == 0 ? QStringLiteral("sh_1999999.tab") : QStringLiteral("no such name"));
    int eventRuns = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++eventRuns; });
    counter.start(0);
    bool found = false;
    for (auto _ : state) {
        area.send(Sci::SCI_DOCUMENTSTART);
        found = bar.find(true);
    }
    state.SetLabel(state.range(0) == 0 ? "last line, any case" : "nowhere, any case");
    state.counters["found"] = found;
    state.counters["events_runs"] = benchmark::Counter(eventRuns, benchmark::Counter::kAvgIterations);
}

// Each keystroke benchmark once with each accessibility object, the program's first.
void registerKeystrokes()
{
    for (const auto& [name, object] :
        {std::pair{"program", Accessible::Program}, std::pair{"component", Accessible::Component}}) {
        const std::string suffix = std::string("/") + name;
        benchmark::RegisterBenchmark(("BM_CaretMoveAtEnd" + suffix).c_str(), BM_CaretMoveAtEnd, object)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_TypedLetterAtEnd" + suffix).c_str(), BM_TypedLetterAtEnd, object)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_CaretMoveAndScreenReaderQuestions" + suffix).c_str(),
            BM_CaretMoveAndScreenReaderQuestions, object)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

BENCHMARK(BM_FirstTypedLetterAfterSetBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Utf16IndexOfLargeText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindOverLargeText)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindBarOverLargeText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetLargeText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    useHugePagesForLargeBlocks(argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerKeystrokes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shown.area.reset();
    benchmark::Shutdown();
    return 0;
}
