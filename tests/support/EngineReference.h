#pragma once

// The engine's work done the plain way, for the tests and benchmarks to hold the program's own against:
// a whole script as one text, and Replace over a vector of lines.

#include "ScriptEngine.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The script (see BuildScript) as one text in which every line is followed by `lineBreak`, sized first
// and written once.
std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak = "\r\n",
    PathStyle style = NativePathStyle, NameQuoting quoting = NameQuoting::AsTheyAre);
std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, const BodyOptions& options);

// Runs SostStrExt over every line, with one CascadeBudget::forText of all their bytes for them all, and
// returns how many lines came out different.
//   lines {"abc abc abc", "ABC", "xyz"}, search "abc", replacement "d" -> {"d d d", "d", "xyz"}, 2
std::size_t ReplaceInLines(
    std::vector<std::string>& lines, std::string_view search, std::string_view replacement);

} // namespace engine
