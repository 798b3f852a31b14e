#pragma once

// What Create File decides from the output name beyond the engine's own rules, in one place for Create
// File and the preview of what it makes.

#include "ScriptFile.h"

#include <QString>

// The line breaks a script is made with: LF for a shell script (".sh", ".bash") whatever the choice, since
// CR LF breaks would pass names ending in CR to its commands; otherwise the choice.
inline scriptfile::LineBreaks lineBreaksForScript(const QString& outputName, scriptfile::LineBreaks chosen)
{
    const bool shellScript
        = outputName.endsWith(QStringLiteral(".sh")) || outputName.endsWith(QStringLiteral(".bash"));
    return shellScript ? scriptfile::LineBreaks::Lf : chosen;
}
