#pragma once

// The script engine: wildcard substitution, file-name splitting, script generation and replace over
// lines. Standard C++ only; strings are byte strings (UTF-8 on Linux) and nothing here depends on the
// locale.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Replaces every occurrence of `search` in `line` by `replacement`, matching without regard to the case
// of a-z and keeping the case of everything it leaves alone.
//   SostStrExt("Dir dir DIR", "dir", "x") == "x x x"
//   SostStrExt("%$abc", "$", "name")      == "%nameabc"
// See ScriptEngine.cpp for how text that a replacement brings in is matched again.
std::string SostStrExt(std::string_view line, std::string_view search, std::string_view replacement);

// Which characters end a folder in a file name.
enum class PathStyle {
    Windows, // "\" and the drive delimiter ":"
    Posix, // "/" only; "\" and ":" are ordinary characters of a name
};

#ifdef _WIN32
inline constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

struct FileNameParts {
    std::string Path; // up to and including the last delimiter
    std::string Name; // the file's bare name
    std::string Ext; // from the last dot of the file part on, dot included; empty when there is none
};

//   SplitFileName("C:\\Dati\\Roads.tab", Windows) == {"C:\\Dati\\", "Roads", ".tab"}
//   SplitFileName("/gis/a.b.c", Posix)            == {"/gis/", "a.b", ".c"}
FileNameParts SplitFileName(std::string_view fileName, PathStyle style = NativePathStyle);

// The script for the given file list: the head once, the body once per file with "%" (path), "$" (bare
// name) and "!" (extension) put in, the tail once, and the three workspace header lines in front when
// the output name's extension is exactly ".wor".
std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, PathStyle style = NativePathStyle);

// The same script as one text in which every line is followed by `lineBreak`; no per-line strings are
// made, so this is the one to use for very large file lists.
std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak = "\r\n",
    PathStyle style = NativePathStyle);

// Runs SostStrExt over every line and returns how many lines came out different.
//   lines {"abc abc abc", "ABC", "xyz"}, search "abc", replacement "d" -> {"d d d", "d", "xyz"}, 2
std::size_t ReplaceInLines(
    std::vector<std::string>& lines, std::string_view search, std::string_view replacement);

} // namespace engine
