#include "Batch.h"
#include "Dialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellisk"));

    QtDialogs dialogs;
    TBatchFrm window(dialogs);
    dialogs.setParent(&window);
    window.show();
    return QApplication::exec();
}
