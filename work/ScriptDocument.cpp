/*
 * Remembers the shown text's number and format at each load or save, and tells unsaved changes by
 * comparing them with what the area shows now.
 */
#include "ScriptDocument.h"

#include <QFileInfo>

bool ScriptDocument::unsaved() const
{
    if (m_savedId == 0)
        return !m_shown.shownTextEmpty();
    return m_shown.shownTextId() != m_savedId || m_shown.shownFormat() != m_savedFormat
        || m_shown.shownTextEdited();
}

void ScriptDocument::loaded(const QString& path)
{
    markSaved(path);
}

bool ScriptDocument::save(const QString& path, Replacing replacing, Questions& questions, const RunWork& run)
{
    const std::optional<TextFormat> saved
        = saveScript(path, m_shown.shownBytes(), m_shown.shownFormat(), replacing, questions, run);
    if (!saved)
        return false;
    // Comes before markSaved, which remembers the shown format: set afterwards, a format that
    // saving changed would make the text count as unsaved.
    m_shown.setShownFormat(*saved);
    markSaved(path);
    return true;
}

void ScriptDocument::markSaved(const QString& path)
{
    m_fileName = QFileInfo(path).absoluteFilePath();
    m_savedId = m_shown.markShownTextSaved();
    m_savedFormat = m_shown.shownFormat();
}
