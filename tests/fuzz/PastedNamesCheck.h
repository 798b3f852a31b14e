#pragma once

// What pasting any text must give: every line that is not blank is either a file of the result or
// counted as left out, and every file of the result is an existing regular file whose name can go into a
// script line. Shared by the fuzz target and the Qt Test that runs the same checks in every build.

#include "PastedNames.h"

#include <QFileInfo>
#include <QStringTokenizer>

// An empty text when `text` was gathered as it must be, else what went wrong.
inline QString pastedNamesFault(const QString& text)
{
    Progress progress;
    const Gathered gathered = pastedFiles(text, progress);
    qsizetype lines = 0;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            ++lines;
    }
    const LeftOut& out = gathered.leftOut;
    const qsizetype counted = gathered.files.size() + out.notFiles + out.notUtf8 + out.lineBreaks;
    if (counted != lines)
        return QStringLiteral("%1 lines, but %2 files and left out").arg(lines).arg(counted);
    if (out.unreadable + out.readAlready != 0 || !out.foldersWithoutMatch.isEmpty())
        return QStringLiteral("folder reasons counted for pasted lines");
    for (const QString& file : gathered.files) {
        if (!file.startsWith(u'/') || breaksLines(file) || !QFileInfo(file).isFile())
            return QStringLiteral("not a file a script can name: ") + file;
    }
    return {};
}
