#include "Batch.h"
#include "BatchLayout.h"
#include "Dialogs.h"
#include "LargePages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// The exit status of a command line the program does not take.
constexpr int UsageError = 2;

void setUpParser(QCommandLineParser& parser, QCommandLineOption& reportAndQuit)
{
    parser.setApplicationDescription(
        QStringLiteral("Writes command scripts by repeating a block of statements for every chosen file."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("A script to load into the output area, as Load File does."),
        QStringLiteral("[FILE]"));
    // For the tests of the program itself: once the window is up, prints what it shows and quits.
    reportAndQuit.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reportAndQuit);
}

int usageError(const QString& why)
{
    std::fprintf(stderr, "vellisk: %s\nUsage: vellisk [--help] [--version] [FILE]\n", qPrintable(why));
    return UsageError;
}

// --help and --version answer without a display, before the window's application is made.
[[noreturn]] void answerInformationOptions(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellisk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLISK_VERSION));
    QCommandLineParser parser;
    QCommandLineOption reportAndQuit(QStringLiteral("report-and-quit"));
    setUpParser(parser, reportAndQuit);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0);
}

bool asksForInformation(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--") // a file name follows
            return false;
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (argument == option)
                return true;
    }
    return false;
}

// What the window shows, as the tests of the program itself read it: the page, the output area's size, the
// text of a message box over the window, and where the window is.
void report(const TBatchFrm& window)
{
    const auto* box = qobject_cast<const QMessageBox*>(QApplication::activeModalWidget());
    std::printf("page: %s\noutput bytes: %lld\nbox: %s\nvisible: %d\ngeometry: %d,%d %dx%d\n",
        qPrintable(window.Pagine->tabText(window.Pagine->currentIndex())),
        static_cast<long long>(window.txEdit->bytes().size()),
        box ? qPrintable(box->text().simplified()) : "", int(window.isVisible()), window.x(), window.y(),
        window.width(), window.height());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (asksForInformation(argc, argv))
        answerInformationOptions(argc, argv);

    useHugePagesForLargeBlocks(argv);
    QApplication app(argc, argv); // takes Qt's own options (-platform, -style...) out of the arguments
    QApplication::setApplicationName(QStringLiteral("Vellisk"));
    QApplication::setApplicationVersion(QStringLiteral(VELLISK_VERSION));
    // Lets the desktop match the window with the installed vellisk.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellisk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellisk.svg")));

    QCommandLineParser parser;
    QCommandLineOption reportAndQuit(QStringLiteral("report-and-quit"));
    setUpParser(parser, reportAndQuit);
    if (!parser.parse(QApplication::arguments()))
        return usageError(parser.errorText());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("one file at most"));

    QtDialogs dialogs;
    TBatchFrm window(dialogs);
    dialogs.setParent(&window);
    fitOnScreen(&window);
    window.show();

    // Loaded once the window is up, so that a progress box or a refusal shows over it.
    bool opened = files.isEmpty();
    if (!opened) {
        const QString path = QFileInfo(files.first()).absoluteFilePath();
        QTimer::singleShot(0, &window, [&window, &opened, path] {
            if (path.endsWith(QStringLiteral(".vellisk")))
                window.openRecipe(path);
            else
                window.openScript(path);
            opened = true;
        });
    }
    if (parser.isSet(reportAndQuit)) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, &opened, poll] {
            if (!opened && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                return;
            poll->stop();
            report(window);
            QApplication::exit(0);
        });
        poll->start(20);
    }
    return QApplication::exec();
}
