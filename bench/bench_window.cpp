// The window's handlers on large inputs, offscreen, each against the plain Qt operation it cannot do
// without, timed in the same run ("ratio"). "peak_MiB" is the process's peak resident memory so far:
// run one benchmark per process (--benchmark_filter) to read it for that benchmark alone.
#include "Batch.h"
#include "Dialogs.h"
#include "FileListView.h"
#include "ScriptEngine.h"
#include "Sostituisci.h"
#include "Timing.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Says Yes to every question and OK to the Replace dialog with the texts it was given.
class Unattended : public Dialogs {
public:
    QString search, replacement;
    void beep() override { }
    void message(Box, const QString&) override { }
    bool confirm(const QString&) override { return true; }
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

void BM_CreateFileVsSetPlainText(benchmark::State& state)
{
    Window window(int(state.range(0)));
    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(window.frm.txEdit->size());
    plain.show();
    double handler = 0, baseline = 0;
    for (auto _ : state) {
        window.frm.txEdit->clear();
        handler += secondsOf([&] { window.frm.btCreaClick(); });
        const QString text = window.frm.txEdit->toPlainText();
        plain.clear();
        baseline += secondsOf([&] { plain.setPlainText(text); });
        state.SetIterationTime(handler);
    }
    state.counters["handler_ms"] = handler * 1e3 / double(state.iterations());
    state.counters["setPlainText_ms"] = baseline * 1e3 / double(state.iterations());
    state.counters["ratio"] = handler / baseline;
    state.counters["lines"] = window.frm.txEdit->document()->blockCount() - 1;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_CreateFileVsSetPlainText)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AddFilesAndDeleteOne(benchmark::State& state)
{
    Window window(0);
    window.frm.Pagine->setCurrentWidget(window.frm.Pag2);
    const QStringList files = manyFiles(int(state.range(0)));
    double add = 0, remove = 0;
    for (auto _ : state) {
        window.frm.btDelAllClick();
        add += secondsOf([&] {
            window.frm.addFiles(files);
            QApplication::processEvents();
        });
        window.frm.elFile->setFocus();
        window.frm.elFile->setCurrentIndex(window.frm.elFile->model()->index(int(files.size() / 2), 0));
        remove += secondsOf([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(window.frm.elFile, &press);
            QApplication::processEvents();
        });
        state.SetIterationTime(add + remove);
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

void BM_CreateFileMillion(benchmark::State& state)
{
    Window window(1'000'000);
    for (auto _ : state) {
        window.frm.txEdit->clear();
        window.frm.btCreaClick();
    }
    state.counters["lines"] = window.frm.txEdit->document()->blockCount() - 1;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_CreateFileMillion)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReplaceOverCreatedScript(benchmark::State& state)
{
    Window window(100'000);
    window.dialogs.search = QStringLiteral("sheet_");
    window.dialogs.replacement = QStringLiteral("tile-");
    for (auto _ : state) {
        state.PauseTiming();
        window.frm.btCreaClick();
        state.ResumeTiming();
        window.frm.btChangeClick();
    }
    state.counters["lines"] = window.frm.txEdit->document()->blockCount() - 1;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ReplaceOverCreatedScript)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_LoadSaveVsQFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.wor"), copy = dir.filePath("copy.wor");
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(scriptBytes(int(state.range(0))));
    }
    Window window(0);
    double load = 0, save = 0, read = 0, write = 0;
    for (auto _ : state) {
        window.frm.txEdit->clear();
        window.frm.txBatch->setText(source);
        load += secondsOf([&] { window.frm.btLoadClick(); });
        window.frm.txBatch->setText(copy);
        save += secondsOf([&] { window.frm.btSaveClick(); });

        QByteArray bytes;
        read += secondsOf([&] {
            QFile in(source);
            in.open(QIODevice::ReadOnly);
            bytes = in.readAll();
        });
        write += secondsOf([&] {
            QFile out(dir.filePath("plain.wor"));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        });
        state.SetIterationTime(load + save);
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load * 1e3 / n;
    state.counters["save_ms"] = save * 1e3 / n;
    state.counters["qfile_read_ms"] = read * 1e3 / n;
    state.counters["qfile_write_ms"] = write * 1e3 / n;
    state.counters["load_ratio"] = load / read;
    state.counters["save_ratio"] = save / write;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_LoadSaveVsQFile)
    ->Arg(100)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
