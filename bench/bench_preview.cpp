// The Structure page's preview while the user types, with 1,000,000 files in the list, offscreen: a letter
// typed into the body and the preview's update that follows it (the goal: under 16 ms, one frame), and
// the same with the list's sums being taken on the worker meanwhile. BM_ListSizes is that worker's part,
// made once each time the list changes. BM_RecipeWithFiles writes and reads a recipe that keeps the list.
#include "Batch.h"
#include "Dialogs.h"
#include "Preview.h"
#include "Recipe.h"
#include "ScriptPreview.h"
#include "Timing.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
