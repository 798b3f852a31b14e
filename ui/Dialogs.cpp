/*
 * Puts the program's questions to the user in modal message boxes and turns the button pressed
 * into a plain answer. Each box is built on the spot, given the button that Escape stands for,
 * widened for its title and run until it closes. File dialogs and other dialogs come ready made
 * from the caller and are only run here.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// A box as narrow as its text would cut its title: it is made at least as wide as the title bar needs,
// its title in the bar's font beside the window manager's buttons.
void widenForTitle(QMessageBox& box)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int room = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 160;
    // The spacer has no height and spans all columns in a new last row, so it only sets the least
    // width. The box sizes itself from its layout, which is why a minimum width set on the box
    // itself would not hold.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
            grid->columnCount());
}

} // namespace

QString boxTitle(Dialogs::Box kind)
{
    switch (kind) {
    case Dialogs::Box::Warning: return QStringLiteral("Warning");
    case Dialogs::Box::Information: return QStringLiteral("Information");
    case Dialogs::Box::Error: break;
    }
    return QStringLiteral("Vellisk");
}

QString withFullStop(const QString& message)
{
    // "Disk full" gains a full stop, while "Done." and "Stop!" stay as they are, since neither
    // last character sorts after the full stop. The test for an empty text comes first because
    // back() needs a character.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::message(Box kind, const QString& text)
{
    const QMessageBox::Icon icon = kind == Box::Warning ? QMessageBox::Warning
        : kind == Box::Information                      ? QMessageBox::Information
                                                        : QMessageBox::Critical;
    QMessageBox box(
        icon, boxTitle(kind), kind == Box::Error ? withFullStop(text) : text, QMessageBox::Ok, m_parent);
    box.setEscapeButton(QMessageBox::Ok);
    widenForTitle(box);
    box.exec();
}

bool QtDialogs::confirm(const QString& text)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    widenForTitle(box);
    return box.exec() == QMessageBox::Yes;
}

Dialogs::Unsaved QtDialogs::askToSave(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    widenForTitle(box);
    // Closing the box without choosing counts as its escape button, Cancel, and so lands in the
    // default case.
    switch (box.exec()) {
    case QMessageBox::Save: return Unsaved::Save;
    case QMessageBox::Discard: return Unsaved::Discard;
    default: return Unsaved::Cancel;
    }
}

std::optional<QStringList> QtDialogs::chooseFiles(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

bool QtDialogs::runModal(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}
