// vellisk_screenshots FOLDER [WIDTHxHEIGHT | --screen]: opens the main window with the MapInfo example filled in
// and saves a picture of each page (files.png, structure.png, output.png, help.png) and of the Replace dialog
// (replace.png) into FOLDER. With --screen the window is maximised and each picture is of the whole screen, frame included, named for the screen's
// size (files-1366x768.png...); run it under a window manager.
#include "Batch.h"
#include "BatchLayout.h"
#include "Dialogs.h"
#include "FindBar.h"
#include "Sostituisci.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QTabWidget>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        QTextStream(stderr) << "usage: vellisk_screenshots FOLDER [WIDTHxHEIGHT | --screen]\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellisk.svg")));

    QtDialogs dialogs;
    TBatchFrm window(dialogs);
    window.addFiles({"/srv/gis/roads.tab", "/srv/gis/rivers.tab", "/srv/gis/parcels/lots_2024.tab",
        "/home/ada/maps/contours.TAB"});
    window.txTesta->setPlainText(QStringLiteral("Set progressbars off"));
    window.txCorpo->setPlainText(QStringLiteral("Open Table \"%$!\" Interactive\n"
                                                "Export \"$\" Into \"%$.MIF\" Type \"MIF\""));
    window.txCoda->setPlainText(QStringLiteral("Set progressbars on"));
    window.txBatch->setText(QStringLiteral("/srv/gis/tab2mif.wor"));
    window.btCreaClick();
    const bool wholeScreen = argc == 3 && QByteArrayView(argv[2]) == "--screen";
    if (wholeScreen) {
        fitOnScreen(&window);
        window.showMaximized();
    } else {
        window.show();
    }
    window.findBar->open();
    window.findBar->txFind->setText(QStringLiteral("rivers"));
    window.findBar->find(true);
    if (wholeScreen) {
        // The window manager frames and places the window in its own time.
        QEventLoop settle;
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
    } else if (argc == 3) {
        QApplication::processEvents();
        const QStringList size = QString::fromLatin1(argv[2]).split(QLatin1Char('x'));
        window.resize(size.value(0).toInt(), size.value(1).toInt());
        QApplication::processEvents();
    }

    const QStringList names{"files", "structure", "output", "help"};
    for (int page = 0; page < names.size(); ++page) {
        window.Pagine->setCurrentIndex(page);
        QApplication::processEvents();
        QString name = names[page];
        QPixmap picture;
        if (wholeScreen) {
            QEventLoop paint;
            QTimer::singleShot(300, &paint, &QEventLoop::quit);
            paint.exec();
            const QSize screen = window.screen()->size();
            name += QStringLiteral("-%1x%2").arg(screen.width()).arg(screen.height());
            picture = window.screen()->grabWindow(0);
        } else {
            picture = window.grab();
        }
        const QString file = folder.filePath(name + ".png");
        if (!picture.save(file)) {
            QTextStream(stderr) << "cannot write " << file << '\n';
            return 1;
        }
    }
    if (wholeScreen)
        return 0;
    window.SostituisciFrm->txCerca->setText(QStringLiteral("/srv/gis/"));
    window.SostituisciFrm->txCambia->setText(QStringLiteral("/mnt/archive/gis/"));
    window.SostituisciFrm->show();
    QApplication::processEvents();
    const QString replace = folder.filePath(QStringLiteral("replace.png"));
    if (!window.SostituisciFrm->grab().save(replace)) {
        QTextStream(stderr) << "cannot write " << replace << '\n';
        return 1;
    }
    return 0;
}
