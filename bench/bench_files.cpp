// Adding files by the thousand, offscreen, each against a baseline timed in the same run ("ratio"):
// Add Folder over a generated tree against `find` on that tree, and a pasted list of 1,000,000 existing
// files against putting the same names into the list's model directly. The trees are made in a
// temporary folder (200,000 and 1,000,000 empty files) and removed at the end.
#include "Batch.h"
#include "Dialogs.h"
#include "FileListView.h"
#include "Timing.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace {

// Chooses `folder` in every file dialog and says OK to every box.
class Unattended : public Dialogs {
public:
    QString folder;
    void beep() override { }
    void message(Box, const QString&) override { }
    bool confirm(const QString&) override { return true; }
    Unsaved askToSave(const QString&) override { return Unsaved::Discard; }
    std::optional<QStringList> chooseFiles(QFileDialog&) override { return QStringList{folder}; }
    bool runModal(QDialog&) override { return true; }
};

// A folder of `count` empty files named by `nameOf(i)`.
template <typename Name> void makeFiles(const QByteArray& folder, int count, Name nameOf)
{
    mkdir(folder.constData(), 0755);
    const int dir = open(folder.constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < count; ++i)
        close(openat(dir, nameOf(i).constData(), O_CREAT | O_WRONLY, 0644));
    close(dir);
}

// 2,000 folders of 100 files, a quarter of them "*.tab" (some in upper case): 40 folders at the top,
// each holding 49 more.
void makeScanTree(const QString& root)
{
    const auto files = [](int i) {
        static const char* const endings[] = {".tab", ".dat", ".mif", ".dwg"};
        return "sheet_" + QByteArray::number(i) + (i % 40 == 0 ? ".TAB" : endings[i % 4]);
    };
    for (int top = 0; top < 40; ++top) {
        const QByteArray zone = QFile::encodeName(root) + "/zone" + QByteArray::number(top);
        makeFiles(zone, 100, files);
        for (int sub = 0; sub < 49; ++sub)
            makeFiles(zone + "/block" + QByteArray::number(sub), 100, files);
    }
}

// `find` on the same tree with the same filter, its output thrown away.
double findSeconds(const QString& root)
{
    const QByteArray command = "find '" + QFile::encodeName(root) + "' -type f -iname '*.tab' > /dev/null";
    return secondsOf([&] {
        if (std::system(command.constData()) != 0)
            std::abort();
    });
}

// Runs the event loop until rows come into the list.
void waitForRows(TBatchFrm& frm)
{
    QEventLoop loop;
    QObject::connect(frm.elFile->model(), &QAbstractItemModel::rowsInserted, &loop, &QEventLoop::quit);
    QObject::connect(frm.elFile->model(), &QAbstractItemModel::modelReset, &loop, &QEventLoop::quit);
    loop.exec();
    QApplication::processEvents();
}

void removeTree(QTemporaryDir& dir)
{
    dir.setAutoRemove(false); // rm is much quicker on a million files
    const QByteArray command = "rm -rf '" + QFile::encodeName(dir.path()) + "'";
    if (std::system(command.constData()) != 0)
        std::abort();
}

struct Window {
    Unattended dialogs;
    TBatchFrm frm{dialogs};

    Window()
    {
        frm.show();
        frm.Pagine->setCurrentWidget(frm.Pag2);
        QApplication::processEvents();
    }
};

void BM_AddFolderVsFind(benchmark::State& state)
{
    QTemporaryDir dir;
    makeScanTree(dir.path());
    Window window;
    window.dialogs.folder = dir.path();
    findSeconds(dir.path()); // both read the tree from a warm cache
    double ours = 0, find = 0;
    for (auto _ : state) {
        window.frm.btDelAllClick();
        const double seconds = secondsOf([&] {
            window.frm.btAddFolderClick();
            waitForRows(window.frm);
        });
        ours += seconds;
        find += findSeconds(dir.path());
        state.SetIterationTime(seconds);
    }
    state.counters["files"] = double(window.frm.files().size());
    state.counters["add_folder_ms"] = ours * 1e3 / double(state.iterations());
    state.counters["find_ms"] = find * 1e3 / double(state.iterations());
    state.counters["ratio"] = ours / find;
    removeTree(dir);
}
BENCHMARK(BM_AddFolderVsFind)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Ctrl+V on the list with the clipboard holding the names, one a line, until the list shows them.
double pasteSeconds(TBatchFrm& frm)
{
    frm.btDelAllClick();
    frm.elFile->setFocus();
    return secondsOf([&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(frm.elFile, &press);
        waitForRows(frm);
    });
}

// Into the list's model, until the list shows them.
double modelSeconds(TBatchFrm& frm, const std::function<QStringList()>& names)
{
    frm.btDelAllClick();
    return secondsOf([&] {
        frm.elFile->names()->setStringList(names());
        QApplication::processEvents();
    });
}

void BM_PasteVsModel(benchmark::State& state)
{
    QTemporaryDir dir;
    QStringList names;
    names.reserve(1'000'000);
    for (int f = 0; f < 1000; ++f) {
        const QString folder = dir.filePath(QStringLiteral("region%1").arg(f));
        const auto file = [](int i) { return "sheet_" + QByteArray::number(i) + ".tab"; };
        makeFiles(QFile::encodeName(folder), 1000, file);
        for (int i = 0; i < 1000; ++i)
            names << folder + QStringLiteral("/sheet_%1.tab").arg(i);
    }
    const QString text = names.join(u'\n') + u'\n';
    Window window;
    QGuiApplication::clipboard()->setText(text);
    pasteSeconds(window.frm); // the folders and the memory warm, as for the others
    double paste = 0, model = 0, split = 0;
    for (auto _ : state) {
        const double seconds = pasteSeconds(window.frm);
        if (window.frm.files() != names)
            std::abort();
        paste += seconds;
        model += modelSeconds(window.frm, [&] { return names; });
        split += modelSeconds(window.frm, [&] { return text.split(u'\n', Qt::SkipEmptyParts); });
        state.SetIterationTime(seconds);
    }
    state.counters["paste_ms"] = paste * 1e3 / double(state.iterations());
    state.counters["model_ms"] = model * 1e3 / double(state.iterations());
    state.counters["split_model_ms"] = split * 1e3 / double(state.iterations());
    state.counters["ratio"] = paste / model;
    state.counters["ratio_split"] = paste / split;
    removeTree(dir);
}
BENCHMARK(BM_PasteVsModel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
