#pragma once

// A batch's set-up: what Create File makes a script of. The window shows one, a recipe keeps one, the
// preview and `vellisk make` take one; what the output name decides of the script is decided here.

#include "ScriptEngine.h"
#include "TextFormat.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BatchSetup {
    std::vector<std::string> head, body, tail; // lines in UTF-8, none holding a line break
    QString outputName;
    // The format chosen for the output area's text; a script made for the output name takes
    // scriptFormat() instead.
    TextFormat format;
    engine::NameQuoting names = engine::NameQuoting::AsTheyAre;
    // The file list; none when it is not part of the set-up (a recipe that keeps no list).
    std::optional<QStringList> files;

    bool operator==(const BatchSetup&) const = default;

    // The format of a script made for the output name: a workspace (".wor") declares itself windows-1252 in
    // its header, so it is written in that, anything else in UTF-8; a shell script (".sh", ".bash") has LF
    // line breaks whatever the choice, since CR LF breaks would pass names ending in CR to its commands.
    TextFormat scriptFormat() const;
    // The line break of the script made, as the engine writes it.
    std::string lineBreak() const;

    // Whether the head, body and tail are the same as in `other` (what a recipe's question is about).
    bool sameStructure(const BatchSetup& other) const;
};

// "\r\n" or "\n".
std::string_view lineBreakOf(scriptfile::LineBreaks lineBreaks);
