#pragma once

// Create File's work, off the window's thread: one thread writes the script in pieces while another hands
// them to a sink (the output area's new text), so that the whole script is never held twice.

#include "BatchSetup.h"
#include "Questions.h"
#include "TextSink.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Progress;

struct MadeScript {
    // False when it was not made: cancelled, larger than the area takes, or the sink took no more.
    bool made = false;
    qsizetype size = 0;
    qsizetype longestLine = 0; // of the pieces written; past arealimits::LongestLine writing stops
    // With names put in as they are: the first few that would not reach the command as the one word the
    // body means (for a script no shell runs: that end or escape a double-quoted string).
    std::vector<std::size_t> namesBreakingQuotes;
    bool judgedByShell = false; // those were judged by where each wildcard stands for the script's shell
    // Quoted for sh: where the body's quoting could not be read for sure.
    std::vector<engine::BodyWarning> bodyWarnings;
    // Quoted for cmd: the names a batch file cannot quote (they hold a '"'), left out of the script.
    std::vector<std::size_t> namesLeftOut;
};

// The UTF-8 bytes of the names, one after another in one buffer, and a view of each. They are made in two
// halves side by side; `withHalf(0 or 1, index of its first name, views)` runs on each half's views on the
// thread that made them.
struct Utf8Names {
    QByteArray bytes;
    std::vector<std::string_view> names;
};
Utf8Names utf8Names(const QStringList& names,
    const std::function<void(int, std::size_t, std::span<const std::string_view>)>& withHalf = {});

// Why Create File makes nothing: no output name ("Specify filename."), else no name to make it for ("No
// files selected.").
std::optional<Refusal> refusalToCreate(const QString& outputName, qsizetype names);

// What Create File warns of once the script is made for `names`: names left out, names that break the
// body's words or quotes, a body whose quoting cannot be read for sure (empty: nothing).
QString namesWarning(const MadeScript& made, const QStringList& names);

// The script of `setup` for `names` (not the set-up's own list), in the set-up's scriptFormat().
MadeScript makeScript(
    const QStringList& names, const BatchSetup& setup, Progress& progress, const TextSink& sink);
