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
    engine::WildcardStyle wildcards = engine::WildcardStyle::Classic;
    // The file list; none when it is not part of the set-up (a recipe that keeps no list).
    std::optional<QStringList> files;

    bool operator==(const BatchSetup&) const = default;

    // The format of a script made for the output name: a workspace (".wor") declares itself windows-1252 in
    // its header, so it is written in that, anything else in UTF-8; a shell script (".sh", ".bash") has LF
    // line breaks whatever the choice, since CR LF breaks would pass names ending in CR to its commands, and
    // a batch file (".bat", ".cmd") CR LF, which cmd.exe reads reliably.
    TextFormat scriptFormat() const;
    // The shell that runs the script: sh for ".sh", ".bash" and any script with LF line breaks, cmd for
    // ".bat" and ".cmd"; none for the rest (a workspace, a CAD script).
    std::optional<engine::ScriptShell> shell() const;
    // How the body's wildcards are written for the files from the `firstNumber`-th of the list on.
    engine::BodyOptions bodyOptions(std::size_t firstNumber = 1) const;
    // The line break of the script made, as the engine writes it.
    std::string lineBreak() const;

    // Whether the head, body and tail are the same as in `other` (what a recipe's question is about).
    bool sameStructure(const BatchSetup& other) const;
};

// "\r\n" or "\n".
std::string_view lineBreakOf(scriptfile::LineBreaks lineBreaks);

// The names choice a new set-up takes for the output name: "quoted for sh" for a shell script, "quoted for
// cmd" for a batch file; none where the name says nothing.
std::optional<engine::NameQuoting> namesChoiceFor(const QString& outputName);
