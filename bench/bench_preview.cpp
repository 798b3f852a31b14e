// The Structure page's preview while the user types, with 1,000,000 files in the list, offscreen: a letter
// typed into the body and the preview's update that follows it (the goal: under 16 ms, one frame), and
// the same with the list's sums being taken on the worker meanwhile. BM_ListSizes is that worker's part,
// made once each time the list changes. BM_RecipeWithFiles writes and reads a recipe that keeps the list;
// BM_ReadLargeRecipe reads a recipe file of 4,000,000 files, and gives the memory it takes at its peak.
#include "Batch.h"
#include "Dialogs.h"
#include "Preview.h"
#include "Recipe.h"
#include "ScriptPreview.h"
#include "Timing.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WidgetBenchMain.h"

namespace {

constexpr int Files = 1000000;

class Unattended : public Dialogs {
public:
    void beep() override { }
    void message(Box, const QString&) override { }
    bool confirm(const QString&) override { return true; }
    Unsaved askToSave(const QString&) override { return Unsaved::Discard; }
    std::optional<QStringList> chooseFiles(QFileDialog&) override { return std::nullopt; }
    bool runModal(QDialog&) override { return true; }
};

QStringList manyFiles()
{
    QStringList files;
    files.reserve(Files);
    for (int i = 0; i < Files; ++i)
        files << QStringLiteral("/srv/gis/zone%1/sheet_%2.tab").arg(i / 1000).arg(i);
    return files;
}

// A shown window on the Structure page, with the list, the MapInfo example and the list summed.
struct Window {
    Unattended dialogs;
    TBatchFrm frm{dialogs};

    explicit Window(bool waitForSums)
    {
        frm.txTesta->setPlainText(QStringLiteral("Set progressbars off"));
        frm.txCorpo->setPlainText(QStringLiteral("Open Table \"%$!\" Interactive\n"
                                                 "Export \"$\" Into \"%$.MIF\" Type \"MIF\""));
        frm.txCoda->setPlainText(QStringLiteral("Set progressbars on"));
        frm.Pagine->setCurrentWidget(frm.Pag1);
        frm.show();
        frm.addFiles(manyFiles());
        QApplication::processEvents();
        while (waitForSums && frm.pvScript->counting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QApplication::processEvents();
        frm.txCorpo->moveCursor(QTextCursor::End);
        frm.txCorpo->setFocus();
    }
};

// A letter typed at the end of the body, then the event loop's turn in which the preview is updated and
// painted; the Backspace that takes the letter back is not timed (nor is anything of the benchmark's own).
void typeLetters(benchmark::State& state, Window& window)
{
    QPlainTextEdit* body = window.frm.txCorpo;
    for (auto _ : state) {
        state.SetIterationTime(secondsOf([&] {
            QTest::keyClick(body, Qt::Key_X);
            QApplication::processEvents();
        }));
        if (!window.frm.pvScript->txPreview->toPlainText().contains(QStringLiteral("Type \"MIF\"x")))
            state.SkipWithError("the preview did not follow");
        QTest::keyClick(body, Qt::Key_Backspace);
        QApplication::processEvents();
    }
    const QString count = window.frm.pvScript->lbPreviewCount->text();
    state.SetLabel(count.left(count.indexOf(u';')).toStdString());
}

void BM_PreviewKeystroke(benchmark::State& state)
{
    Window window(true);
    typeLetters(state, window);
    state.counters["summed"] = window.frm.pvScript->counting() ? 0 : 1;
}
BENCHMARK(BM_PreviewKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

// The preview's own share of a keystroke: its update, then the paint of what changed.
void BM_PreviewUpdate(benchmark::State& state)
{
    Window window(true);
    QPlainTextEdit* body = window.frm.txCorpo;
    for (auto _ : state) {
        body->insertPlainText(QStringLiteral("x"));
        state.SetIterationTime(secondsOf([&] {
            window.frm.pvScript->updateNow();
            window.frm.pvScript->repaint();
        }));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PreviewUpdate)->Unit(benchmark::kMillisecond)->UseManualTime();

// Typing right after the list changed, while the worker still sums it (on the other core).
void BM_PreviewKeystrokeWhileSumming(benchmark::State& state)
{
    Window window(false);
    int whileSumming = 0;
    for (auto _ : state) {
        if (!window.frm.pvScript->counting())
            window.frm.addFiles({QStringLiteral("/one/more.tab")}); // the list changes: summed again
        whileSumming += window.frm.pvScript->counting() ? 1 : 0;
        state.SetIterationTime(secondsOf([&] {
            QTest::keyClick(window.frm.txCorpo, Qt::Key_X);
            QApplication::processEvents();
        }));
    }
    state.counters["while_summing"] = double(whileSumming) / double(state.iterations());
}
BENCHMARK(BM_PreviewKeystrokeWhileSumming)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

void BM_ListSizes(benchmark::State& state)
{
    const QStringList files = manyFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(preview::listSizesOf(files));
}
BENCHMARK(BM_ListSizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A recipe that keeps 1,000,000 files: written as JSON, and read back.
void BM_RecipeWithFiles(benchmark::State& state)
{
    BatchSetup kept;
    kept.body = {"Open Table \"%$!\" Interactive"};
    kept.files = manyFiles();
    QByteArray json;
    double readSeconds = 0;
    for (auto _ : state) {
        json = recipe::toJson(kept);
        readSeconds += secondsOf([&] { benchmark::DoNotOptimize(recipe::fromJson(json)); });
    }
    state.counters["MiB"] = double(json.size()) / (1 << 20);
    state.counters["read_s"] = readSeconds / double(state.iterations());
}
BENCHMARK(BM_RecipeWithFiles)->Unit(benchmark::kMillisecond)->Iterations(2);

// The process's resident memory, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// What `read` adds to the memory of a process at its peak, in bytes: it runs in a child process, whose peak
// the system counts from the parent's memory at the fork (the process's own peak is not told again until
// memory is given back).
template <typename F> qint64 peakAddedBy(F&& read)
{
    const qint64 before = residentBytes();
    const pid_t child = fork();
    if (child == 0) {
        read();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0)
        return -1;
    return qint64(usage.ru_maxrss) * 1024 - before;
}

// A recipe file of 4,000,000 files (about 236 MiB), written a line at a time.
QString writeLargeRecipe(const QTemporaryDir& dir)
{
    BatchSetup kept;
    kept.body = {"Open Table \"%$!\" Interactive"};
    kept.files = QStringList{};
    QByteArray start = recipe::toJson(kept);
    start.chop(start.size() - start.indexOf("\"files\": [") - 10);
    const QString path = dir.filePath(QStringLiteral("large.vellisk"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(start);
    for (int i = 0; i < 4'000'000; ++i)
        file.write(QStringLiteral("%1\n        \"/srv/gis/archive/zone%2/sheet_%3_survey.tab\"")
                       .arg(i == 0 ? "" : ",")
                       .arg(i / 1000, 4, 10, QChar(u'0'))
                       .arg(i, 7, 10, QChar(u'0'))
                       .toUtf8());
    file.write("\n    ]\n}\n");
    return path;
}

// The same file read as the recipe reader once did: the whole file, then a QJsonDocument of it, then the
// list out of that.
QStringList filesByJsonDocument(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    bytes = QByteArray();
    QStringList files;
    for (const QJsonValue& name : document.object().value(QLatin1StringView("files")).toArray())
        files << name.toString();
    return files;
}

void BM_ReadLargeRecipe(benchmark::State& state)
{
    const QTemporaryDir dir;
    const QString path = writeLargeRecipe(dir);
    const double fileBytes = double(QFileInfo(path).size());
    const auto read = [&] { return recipe::load(path).recipe.value_or(BatchSetup{}).files.value_or(QStringList{}); };
    // Before anything large is read: memory freed in the process and kept for reuse would hide a peak.
    const qint64 peak = peakAddedBy(read);
    const qint64 documentPeak = peakAddedBy([&] { return filesByJsonDocument(path); });
    double readSeconds = 0, documentSeconds = 0;
    for (auto _ : state) {
        readSeconds += secondsOf([&] {
            if (read().size() != 4'000'000)
                state.SkipWithError("the files were not read");
        });
        documentSeconds += secondsOf([&] { benchmark::DoNotOptimize(filesByJsonDocument(path)); });
    }
    state.counters["MiB"] = fileBytes / (1 << 20);
    state.counters["peak_over_file"] = double(peak) / fileBytes;
    state.counters["read_s"] = readSeconds / double(state.iterations());
    state.counters["document_peak_over_file"] = double(documentPeak) / fileBytes;
    state.counters["document_read_s"] = documentSeconds / double(state.iterations());
}
BENCHMARK(BM_ReadLargeRecipe)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
