#include "Batch.h"
#include "Dialogs.h"
#include "LargePages.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char** argv)
{
    useHugePagesForLargeBlocks(argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellisk"));
    // Lets the desktop match the window with the installed vellisk.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellisk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellisk.svg")));

    QtDialogs dialogs;
    TBatchFrm window(dialogs);
    dialogs.setParent(&window);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
