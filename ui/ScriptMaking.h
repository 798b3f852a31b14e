#pragma once

// Create File's work, off the window's thread: one thread writes the script in pieces while another puts
// them into a new text for the output area, so that the whole script is never held twice.

#include "OutputArea.h"
#include "ScriptEngine.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Progress;

struct ScriptRequest {
    std::string outputName;
    std::vector<std::string> head, body, tail;
    std::string lineBreak;
    engine::NameQuoting quoting = engine::NameQuoting::AsTheyAre;
};

struct MadeScript {
    // None when it was not made: cancelled, larger than the area takes, or memory ran out.
    std::optional<OutputArea::NewText> text;
    qsizetype size = 0;
    qsizetype longestLine = 0; // of the pieces written; past OutputArea::LongestLine writing stops
    // With names put in as they are: the first few that end or escape a double-quoted string.
    std::vector<std::size_t> namesBreakingQuotes;
};

// The UTF-8 bytes of the names, one after another in one buffer, and a view of each. They are made in two
// halves side by side; `withHalf(0 or 1, views)` runs on each half's views on the thread that made them.
struct Utf8Names {
    QByteArray bytes;
    std::vector<std::string_view> names;
};
Utf8Names utf8Names(const QStringList& names,
    const std::function<void(int, std::span<const std::string_view>)>& withHalf = {});

MadeScript makeScript(
    OutputArea& area, const QStringList& names, const ScriptRequest& request, Progress& progress);
