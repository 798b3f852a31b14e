#include "Batch.h"
#include "BatchLayout.h"
#include "CloseRequests.h"
#include "Dialogs.h"
#include "LargePages.h"
#include "MakeCommand.h"
#include "PaintingThreads.h"
#include "StartedLoad.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// The exit status of a command line the program does not take.
constexpr int UsageError = 2;

void setUpParser(QCommandLineParser& parser, QCommandLineOption& reportAndQuit)
{
    parser.setApplicationDescription(
        QStringLiteral("Writes command scripts by repeating a block of statements for every chosen file."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("make"),
        QStringLiteral("vellisk make RECIPE ...: makes a recipe's script without the window "
                       "(see vellisk make --help)."),
        QStringLiteral("[make RECIPE ...]"));
    parser.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("A script to load into the output area, as Load File does."),
        QStringLiteral("[FILE]"));
    // For the tests of the program itself: once the window is up, prints what it shows and quits.
    reportAndQuit.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reportAndQuit);
}

int usageError(const QString& why)
{
    std::fprintf(stderr, "vellisk: %s\nUsage: vellisk [--help] [--version] [FILE]\n       vellisk make RECIPE [-o OUT] "
                         "[--files-from=LIST] [-0|--null] [FILE...]\n",
        qPrintable(why));
    return UsageError;
}

// The arguments as QCoreApplication and QApplication see them.
QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The arguments less the toolkit's own options, which QApplication takes out once it is made; those that
// name a value take the next argument too ("-style fusion", or "-style=fusion").
QStringList withoutToolkitOptions(const QStringList& arguments)
{
    static const QStringList WithValue = {"platform", "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
        "stylesheet", "qmljsdebugger"};
    static const QStringList Alone = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--")) {
            kept << arguments.mid(i);
            break;
        }
        const QString option = argument.startsWith(QStringLiteral("--")) ? argument.mid(2)
            : argument.startsWith(u'-')                                ? argument.mid(1)
                                                                       : QString();
        const QString name = option.section(u'=', 0, 0);
        if (i > 0 && WithValue.contains(name)) {
            if (!option.contains(u'='))
                ++i;
            continue;
        }
        if (i > 0 && Alone.contains(option))
            continue;
        kept << argument;
    }
    return kept;
}

// Decides the command line before any display is opened: --help, --help-all and --version print and end
// the program (0); a command line it does not take prints the usage and ends it (2). Returns when the
// window is to open.
void answerBeforeTheDisplay(int argc, char** argv)
{
    QCommandLineParser parser;
    QCommandLineOption reportAndQuit(QStringLiteral("report-and-quit"));
    setUpParser(parser, reportAndQuit);
    if (!parser.parse(withoutToolkitOptions(argumentsOf(argc, argv))))
        std::exit(usageError(parser.errorText()));
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"))) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("vellisk"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VELLISK_VERSION));
        parser.process(app); // prints and exits
    }
    if (parser.positionalArguments().size() > 1)
        std::exit(usageError(QStringLiteral("one file at most")));
}

// The process's address space in bytes, as an address-space limit (ulimit -v) counts it; 0 where unknown.
long long addressSpace()
{
    long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * ::sysconf(_SC_PAGESIZE);
}

// What the window shows, as the tests of the program itself read it: the page, the output area's size, the
// text of a message box over the window, where the window is, and the address space the program holds.
void report(const TBatchFrm& window)
{
    const auto* box = qobject_cast<const QMessageBox*>(QApplication::activeModalWidget());
    const QRect frame = window.frameGeometry();
    std::printf("page: %s\noutput bytes: %lld\nbox: %s\nvisible: %d\ngeometry: %d,%d %dx%d\n"
                "frame: %d,%d %dx%d\nmaximized: %d\naddress space: %lld\n",
        qPrintable(window.Pagine->tabText(window.Pagine->currentIndex())),
        static_cast<long long>(window.txEdit->bytes().size()),
        box ? qPrintable(box->text().simplified()) : "", int(window.isVisible()), window.geometry().x(),
        window.geometry().y(), window.width(), window.height(), frame.x(), frame.y(), frame.width(),
        frame.height(), int(window.isMaximized()), addressSpace());
    std::fflush(stdout);
}

// For --report-and-quit: a check that, once the window has its file (`opened`) or a box shows over it,
// paints what changed, reports what the window shows and quits, once. A timer runs it until then, for the
// box; the open runs it as soon as it is done.
std::function<void()> reportAndQuitOnceReady(TBatchFrm& window, const bool& opened)
{
    auto* poll = new QTimer(&window);
    const std::function<void()> check = [&window, &opened, poll] {
        if (!poll->isActive() || (!opened && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget())))
            return;
        poll->stop();
        // What is reported has been painted: what the open changed is painted now, as the event loop
        // would paint it next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        report(window);
        QApplication::exit(0);
    };
    QObject::connect(poll, &QTimer::timeout, &window, check);
    poll->start(5);
    return check;
}

// Ends the program without the waits of its exit: Qt's thread pool would wait for ever for threads the
// system refused to start.
[[noreturn]] void leaveAtOnce(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv)
{
    useHugePagesForLargeBlocks(argv);
    if (argc >= 2 && QByteArrayView(argv[1]) == "make") {
        QCoreApplication app(argc, argv);
        return makecommand::run(argumentsOf(argc, argv).mid(2));
    }
    answerBeforeTheDisplay(argc, argv);

    QApplication app(argc, argv); // takes Qt's own options (-platform, -style...) out of the arguments
    QCommandLineParser parser;
    QCommandLineOption reportAndQuit(QStringLiteral("report-and-quit"));
    setUpParser(parser, reportAndQuit);
    if (!parser.parse(QApplication::arguments()))
        return usageError(parser.errorText());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("one file at most"));

    // A script named starts loading now, while the rest of the program and the window are made; a recipe
    // waits for the window.
    const QString path = files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath();
    const bool recipe = path.endsWith(QStringLiteral(".vellisk"));
    std::unique_ptr<StartedLoad> started = path.isEmpty() || recipe ? nullptr : StartedLoad::begin(path);

    QApplication::setApplicationName(QStringLiteral("Vellisk"));
    QApplication::setApplicationVersion(QStringLiteral(VELLISK_VERSION));
    // Lets the desktop match the window with the installed vellisk.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellisk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellisk.svg")));
    const PaintingThreads painting = keepPaintingThreads();
    if (painting.started == 0) {
        std::fputs("vellisk: no new thread could be started (the limit of processes for this user may be "
                   "reached); the window could not be painted\n",
            stderr);
        leaveAtOnce(1);
    }

    QtDialogs dialogs;
    TBatchFrm window(dialogs);
    dialogs.setParent(&window);
    fitOnScreen(&window);
    keepFrameOnScreen(&window);
    const CloseRequests closeRequests(&window);
    window.show();

    bool opened = files.isEmpty();
    const std::function<void()> reportWhenReady
        = parser.isSet(reportAndQuit) ? reportAndQuitOnceReady(window, opened) : [] {};

    // Loaded once the window is up, so that a progress box or a refusal shows over it.
    if (!opened) {
        QTimer::singleShot(0, &window, [&window, &opened, &started, &reportWhenReady, path, recipe] {
            if (recipe)
                window.openRecipe(path);
            else
                window.openScript(path, std::move(started));
            opened = true;
            reportWhenReady();
        });
    }
    const int code = QApplication::exec();
    if (painting.refused > 0)
        leaveAtOnce(code);
    return code;
}
