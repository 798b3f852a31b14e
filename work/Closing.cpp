/*
 * Puts one question for everything unsaved, runs the saves, and then looks at the work again,
 * since the saves themselves report nothing back.
 */
#include "Closing.h"

#include <QStringList>

namespace {

const QString ScriptNotSaved = QStringLiteral("The output area holds a script that has not been saved.");
const QString StructureNotSaved
    = QStringLiteral("The head, body and tail have changed since they were last saved as a recipe.");
const QString SaveBeforeClosing = QStringLiteral("Save before closing?");

QStringList whatIsLost(const UnsavedWork& work)
{
    QStringList lost;
    if (work.scriptUnsaved())
        lost << ScriptNotSaved;
    if (work.structureUnsaved())
        lost << StructureNotSaved;
    return lost;
}

} // namespace

bool mayClose(UnsavedWork& work, Questions& questions)
{
    const QStringList lost = whatIsLost(work);
    if (lost.isEmpty())
        return true;
    switch (questions.askToSave(lost.join(u'\n') + u'\n' + SaveBeforeClosing)) {
    case Questions::Unsaved::Discard: return true;
    case Questions::Unsaved::Cancel: return false;
    case Questions::Unsaved::Save: break;
    }
    if (work.scriptUnsaved())
        work.saveScript();
    // The script is checked again because a save that was refused leaves it unsaved. The window
    // then stays open anyway, so the recipe's save is not started.
    if (!work.scriptUnsaved() && work.structureUnsaved())
        work.saveStructure();
    return whatIsLost(work).isEmpty();
}
