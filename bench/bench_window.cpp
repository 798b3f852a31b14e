// The window's handlers on large inputs, offscreen, each against the plain operation it cannot do
// without, timed in the same run ("ratio"). VELLISK_BENCH_OLD_AREA=1 adds what a QPlainTextEdit takes
// for the same text ("old_area_ms"). "peak_MiB" is the process's peak resident memory so far:
// run one benchmark per process (--benchmark_filter) to read it for that benchmark alone.
#include "AreaBytes.h"
#include "Batch.h"
#include "Dialogs.h"
#include "EngineReference.h"
#include "FileListView.h"
#include "LargePages.h"
#include "OutputArea.h"
#include "Recipe.h"
#include "ScriptEngine.h"
#include "Sostituisci.h"
#include "Timing.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1 << 20) : 0;
}

std::vector<std::string> toStd(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

// Says Yes to every question and OK to the Replace dialog with the texts it was given.
class Unattended : public Dialogs {
public:
    QString search, replacement;
    void beep() override { }
    void message(Box, const QString&) override { }
    bool confirm(const QString&) override { return true; }
    Unsaved askToSave(const QString&) override { return Unsaved::Discard; }
    std::optional<QStringList> chooseFiles(QFileDialog&) override { return std::nullopt; }
    bool runModal(QDialog& dialog) override
    {
        auto& frm = static_cast<TSostituisciFrm&>(dialog);
        frm.txCerca->setText(search);
        frm.txCambia->setText(replacement);
        return true;
    }
};

QStringList manyFiles(int count)
{
    QStringList files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files << QStringLiteral("/srv/gis/region%1/sheet_%2.tab").arg(i % 97).arg(i);
    return files;
}

struct Window {
    Unattended dialogs;
    TBatchFrm frm{dialogs};

    explicit Window(int files)
    {
        frm.show();
        frm.Pagine->setCurrentWidget(frm.Pag3);
        frm.addFiles(manyFiles(files));
        frm.txCorpo->setPlainText(QStringLiteral("Open Table \"%$!\" Interactive\n"
                                                 "Export \"$\" Into \"%$.MIF\" Type \"MIF\""));
        frm.txBatch->setText(QStringLiteral("out.wor"));
        QApplication::processEvents();
    }
};

void BM_AddFilesAndDeleteOne(benchmark::State& state)
{
    Window window(0);
    window.frm.Pagine->setCurrentWidget(window.frm.Pag2);
    const QStringList files = manyFiles(int(state.range(0)));
    double add = 0, remove = 0;
    for (auto _ : state) {
        window.frm.btDelAllClick();
        const double adding = secondsOf([&] {
            window.frm.addFiles(files);
            QApplication::processEvents();
        });
        window.frm.elFile->setFocus();
        window.frm.elFile->setCurrentIndex(window.frm.elFile->model()->index(int(files.size() / 2), 0));
        const double removing = secondsOf([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(window.frm.elFile, &press);
            QApplication::processEvents();
        });
        add += adding;
        remove += removing;
        state.SetIterationTime(adding + removing);
    }
    state.counters["add_ms"] = add * 1e3 / double(state.iterations());
    state.counters["delete_ms"] = remove * 1e3 / double(state.iterations());
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_AddFilesAndDeleteOne)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// What the old output area, a QPlainTextEdit, takes for the same text: for comparison in the same run.
double plainTextEditSeconds(const QByteArray& utf8, QSize size)
{
    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(size);
    plain.show();
    const QString text = QString::fromUtf8(utf8);
    return secondsOf([&] {
        plain.setPlainText(text);
        plain.repaint();
    });
}

// Create File for `files` files x 2 body lines, first paint included, against BuildScriptText on the
// same input. peak_over_script: the memory the handler added at its peak, in script sizes.
void BM_CreateFile(benchmark::State& state)
{
    Window window(int(state.range(0)));
    const std::vector<std::string> files = toStd(window.frm.files());
    const std::vector<std::string> body
        = {"Open Table \"%$!\" Interactive", "Export \"$\" Into \"%$.MIF\" Type \"MIF\""};
    double handler = 0, generation = 0, peakOfHandler = 0;
    qsizetype scriptSize = 0;
    const double before = residentMiB();
    for (auto _ : state) {
        setAreaBytes(*window.frm.txEdit, "");
        window.frm.txEdit->clearUndoHistory();
        const double handling = secondsOf([&] {
            window.frm.btCreaClick();
            window.frm.txEdit->repaint();
        });
        handler += handling;
        peakOfHandler = std::max(peakOfHandler, peakMiB()); // before the comparison adds its own text
        generation += secondsOf([&] {
            const std::string text = engine::BuildScriptText("out.wor", files, {}, body, {});
            scriptSize = qsizetype(text.size());
            benchmark::DoNotOptimize(text.data());
        });
        state.SetIterationTime(handling);
    }
    const double n = double(state.iterations());
    state.counters["handler_ms"] = handler * 1e3 / n;
    state.counters["BuildScriptText_ms"] = generation * 1e3 / n;
    state.counters["ratio"] = handler / generation;
    state.counters["script_MiB"] = double(scriptSize) / (1 << 20);
    state.counters["peak_over_script"] = (peakOfHandler - before) / (double(scriptSize) / (1 << 20));
    if (qEnvironmentVariableIsSet("VELLISK_BENCH_OLD_AREA"))
        state.counters["old_area_ms"]
            = 1e3 * plainTextEditSeconds(window.frm.txEdit->bytes().toByteArray(), window.frm.txEdit->size());
}
BENCHMARK(BM_CreateFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// A script of `megabytes` MB with lines of about 60 bytes.
QByteArray scriptBytes(int megabytes)
{
    QByteArray line = "Export \"sheet\" Into \"/srv/gis/region/sheet.MIF\" Type \"MIF\" 0123\r\n";
    QByteArray bytes;
    bytes.reserve(qsizetype(megabytes) * 1'000'000 + line.size());
    while (bytes.size() < qsizetype(megabytes) * 1'000'000)
        bytes += line;
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

// Reads the file at `path` into fresh memory of 4 KiB pages, as a program that has not asked for huge pages
// does, and checks that it is UTF-8.
bool readOnSmallPagesAndCheck(const QString& path)
{
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    const std::size_t size = std::size_t(in.size());
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    ::madvise(memory, size, MADV_NOHUGEPAGE);
    char* const bytes = static_cast<char*>(memory);
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(in.handle(), bytes + total, size - total);
        if (got <= 0)
            break;
        total += std::size_t(got);
    }
    const bool valid = QUtf8StringView(bytes, qsizetype(total)).isValidUtf8();
    ::munmap(memory, size);
    return valid;
}

// The program started afresh with `path` to open, as `vellisk FILE` from a user, offscreen: the seconds until
// its window, painted, has the file (it then says so and quits), which is what opening a file costs from a
// user's command; none when the window did not show the file. The program starts as a user's would, not as
// one below this one (which started itself again for huge pages).
std::optional<double> openInTheProgram(const QString& path, qsizetype bytes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(HugePagesRestartMarker));
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(VELLISK_PROGRAM), {QStringLiteral("--report-and-quit"), path});
    QByteArray report;
    while (!report.contains("maximized: ") && program.waitForReadyRead(60000))
        report += program.readAllStandardOutput();
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    program.waitForFinished(60000);
    if (!report.contains("output bytes: " + QByteArray::number(bytes) + '\n'))
        return std::nullopt;
    return seconds;
}

// Load File of a `megabytes` MB script, first paint included, against reading the file and checking
// that it is UTF-8 in the same process (`ratio`), and against doing so on 4 KiB pages (`ratio_small_pages`).
// `open_ms`: the same file opened by the program started afresh until its window, painted, shows it
// (openInTheProgram), start-up included;
// `open_over_load`: that against Load File. Both are the medians of the runs: now and then a start of the
// program takes twice its time here, with the processors idle just before it or the disk busy.
void BM_LoadFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wor");
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(scriptBytes(int(state.range(0))));
        file.flush();
        ::fsync(file.handle()); // written out before the runs, not during them
    }
    Window window(0);
    window.frm.txBatch->setText(source);
    std::vector<double> loads, opens;
    double read = 0, readOnSmallPages = 0;
    const qsizetype bytes = QFileInfo(source).size();
    for (auto _ : state) {
        setAreaBytes(*window.frm.txEdit, "");
        window.frm.txEdit->clearUndoHistory();
        loads.push_back(secondsOf([&] {
            window.frm.btLoadClick();
            window.frm.txEdit->repaint();
        }));
        read += secondsOf([&] {
            const QByteArray bytes = readAll(source);
            benchmark::DoNotOptimize(QUtf8StringView(bytes).isValidUtf8());
        });
        readOnSmallPages += secondsOf([&] { benchmark::DoNotOptimize(readOnSmallPagesAndCheck(source)); });
        const std::optional<double> opened = openInTheProgram(source, bytes);
        if (!opened)
            state.SkipWithError("the program did not open the file");
        opens.push_back(opened.value_or(0));
        state.SetIterationTime(loads.back());
    }
    const double n = double(state.iterations());
    const double load = median(loads);
    state.counters["load_ms"] = load * 1e3;
    state.counters["read_and_check_ms"] = read * 1e3 / n;
    state.counters["ratio"] = load * n / read;
    state.counters["small_pages_ms"] = readOnSmallPages * 1e3 / n;
    state.counters["ratio_small_pages"] = load * n / readOnSmallPages;
    state.counters["open_ms"] = median(opens) * 1e3;
    state.counters["open_over_load"] = median(opens) / load;
    state.counters["peak_MiB"] = peakMiB();
    if (qEnvironmentVariableIsSet("VELLISK_BENCH_OLD_AREA"))
        state.counters["old_area_ms"]
            = 1e3 * plainTextEditSeconds(readAll(source), window.frm.txEdit->size());
}
BENCHMARK(BM_LoadFile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Save File of a `megabytes` MB script against writing the same bytes with QSaveFile.
void BM_SaveFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray bytes = scriptBytes(int(state.range(0)));
    Window window(0);
    setAreaBytes(*window.frm.txEdit, bytes);
    window.frm.txBatch->setText(dir.filePath("copy.wor"));
    double save = 0, write = 0;
    for (auto _ : state) {
        const double saving = secondsOf([&] { window.frm.btSaveClick(); });
        save += saving;
        write += secondsOf([&] {
            QSaveFile out(dir.filePath("plain.wor"));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            out.commit();
        });
        state.SetIterationTime(saving);
    }
    const double n = double(state.iterations());
    state.counters["save_ms"] = save * 1e3 / n;
    state.counters["qsavefile_ms"] = write * 1e3 / n;
    state.counters["ratio"] = save / write;
}
BENCHMARK(BM_SaveFile)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Replace over `lines` lines that all change, then its undo, against engine::ReplaceInLines over the
// same lines.
void BM_ReplaceAndUndo(benchmark::State& state)
{
    QByteArray text;
    std::vector<std::string> lines;
    for (int i = 0; i < state.range(0); ++i) {
        const QByteArray line = "Open Table \"/srv/gis/sheet_" + QByteArray::number(i) + ".tab\" Interactive";
        text += line + "\r\n";
        lines.push_back(line.toStdString());
    }
    Window window(0);
    window.dialogs.search = QStringLiteral("sheet_");
    window.dialogs.replacement = QStringLiteral("tile-");
    double replace = 0, undo = 0, engineOnly = 0;
    for (auto _ : state) {
        setAreaBytes(*window.frm.txEdit, text);
        window.frm.txEdit->clearUndoHistory();
        const double replacing = secondsOf([&] {
            window.frm.btChangeClick();
            window.frm.txEdit->repaint();
        });
        replace += replacing;
        undo += secondsOf([&] {
            window.frm.txEdit->undo();
            window.frm.txEdit->repaint();
        });
        std::vector<std::string> copy = lines;
        engineOnly += secondsOf([&] { engine::ReplaceInLines(copy, "sheet_", "tile-"); });
        state.SetIterationTime(replacing);
    }
    const double n = double(state.iterations());
    state.counters["replace_ms"] = replace * 1e3 / n;
    state.counters["undo_ms"] = undo * 1e3 / n;
    state.counters["ReplaceInLines_ms"] = engineOnly * 1e3 / n;
    state.counters["ratio"] = replace / engineOnly;
    state.counters["undo_ratio"] = undo / replace;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ReplaceAndUndo)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Ten Replaces in a row over 2,000,000 lines that all change: what the undo history keeps. RSS after each
// one, in MiB, as counters rss_1 ... rss_10; the text itself (text_MiB) is about 100 MiB. peak_over_text:
// the process's peak, in text sizes.
void BM_RepeatedReplaceMemory(benchmark::State& state)
{
    QByteArray text;
    for (int i = 0; i < 2'000'000; ++i)
        text += "Open Table \"/srv/gis/sheet_" + QByteArray::number(i) + ".tab\" Interactive\r\n";
    const double textMiB = double(text.size()) / (1 << 20);
    Window window(0);
    for (auto _ : state) {
        setAreaBytes(*window.frm.txEdit, text);
        text.clear();
        for (int round = 1; round <= 10; ++round) {
            window.dialogs.search = QString::fromLatin1(round % 2 ? "sheet_" : "tile-");
            window.dialogs.replacement = QString::fromLatin1(round % 2 ? "tile-" : "sheet_");
            window.frm.btChangeClick();
            state.counters["rss_" + std::to_string(round)] = residentMiB();
        }
    }
    state.counters["text_MiB"] = textMiB;
    state.counters["peak_MiB"] = peakMiB();
    state.counters["peak_over_text"] = peakMiB() / textMiB;
}
BENCHMARK(BM_RepeatedReplaceMemory)->Unit(benchmark::kMillisecond)->Iterations(1);


// Open Recipe of a recipe whose body holds 1,000,000 lines (/0), whose head is one line of 100 MB, refused
// (/1), that lists 1,000,000 files (/2), or whose body of 1,000,000 lines takes the place of another as long
// (/3): the whole open
// (`open_ms`), and the longest time the window's event loop went without a turn (`longest_pause_ms`),
// which is how long the window stood frozen.
void BM_OpenLargeRecipe(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.vellisk"));
    BatchSetup large;
    if (state.range(0) == 0 || state.range(0) == 3)
        for (int i = 0; i < 1'000'000; ++i)
            large.body.push_back("Open Table \"/srv/gis/sheet_" + std::to_string(i) + ".tab\" Interactive");
    else if (state.range(0) == 1)
        large.head.push_back(std::string(100'000'000, 'x'));
    else
        large.files = QStringList(1'000'000, QFileInfo(folder.path()).absoluteFilePath() + "/sheet.tab");
    QFile(folder.filePath("sheet.tab")).open(QIODevice::WriteOnly);
    recipe::save(path, large);
    large = {};
    Window window(0);
    window.frm.Pagine->setCurrentWidget(window.frm.Pag1);
    if (state.range(0) == 3) {
        const QString earlier = folder.filePath(QStringLiteral("earlier.vellisk"));
        BatchSetup other;
        for (int i = 0; i < 1'000'000; ++i)
            other.body.push_back("Close Table \"/srv/gis/sheet_" + std::to_string(i) + ".tab\"");
        recipe::save(earlier, other);
        window.frm.openRecipe(earlier);
        QApplication::processEvents();
    }
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        double longestPause = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestPause = std::max(longestPause, double(sinceTurn.restart()));
        });
        ticks.start();
        sinceTurn.start();
        const double seconds = secondsOf([&] {
            window.frm.openRecipe(path);
            QApplication::processEvents();
        });
        longestPause = std::max(longestPause, double(sinceTurn.elapsed()));
        state.SetIterationTime(seconds);
        state.counters["open_ms"] = seconds * 1e3;
        state.counters["longest_pause_ms"] = longestPause;
    }
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_OpenLargeRecipe)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
