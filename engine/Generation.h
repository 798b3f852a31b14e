#pragma once

// Script generation: file-name splitting, the head, body and tail made into a script for a file list in
// either wildcard style and any names choice, its size without writing it, and what the body's quoting
// and the names tell before it is made. Standard C++ only; strings are byte strings (UTF-8 on Linux).

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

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

// Whether the output name's extension is exactly ".wor", a MapInfo workspace: its script gets the
// workspace header, which declares the charset windows-1252.
//   IsWorkspaceName("/gis/tab2mif.wor") == true    IsWorkspaceName("x.WOR") == false
bool IsWorkspaceName(std::string_view outputName, PathStyle style = NativePathStyle);

// How the name parts go into the body.
enum class NameQuoting {
    // Byte for byte.
    AsTheyAre,
    // For sh. With BodyOptions, each wildcard is written for where it stands in the body, read by sh's
    // quoting rules across the body's lines (starting where the head leaves off):
    //  - outside quotes, each run of wildcards side by side becomes one single-quoted word, a "'" in a name
    //    written as '\'' (a run whose parts are all empty gives '');
    //  - inside "...", a backslash goes before each "$", "`", '"' and "\" of a name;
    //  - inside '...', each "'" is written '\'';
    //  - in a here-document whose delimiter is not quoted, a backslash goes before "$", "`" and "\";
    //    in one whose delimiter is quoted, the name goes in as it is;
    //  - inside $(...) by the quoting inside it; inside `...` the same, and then one more backslash before
    //    each "$", "`" and "\", which the backquotes take away.
    // Where the place cannot be told for sure, BodyWarnings says so. The functions that take no BodyOptions
    // read every run as standing outside quotes, as they always have.
    ForSh,
    // For cmd.exe (.bat, .cmd). Each run of wildcards side by side outside double quotes is put in one pair
    // of double quotes, and each "%" of a name is written "%%". A name holding '"' cannot be written
    // (NamesUnfitForCmd finds those).
    ForCmd,
};

// How the body writes its wildcards.
enum class WildcardStyle {
    // "%" the path, "$" the bare name, "!" the extension with its dot.
    Classic,
    // Placeholders of GNU parallel (with --plus), "%", "$" and "!" being plain text:
    //   {}    the name as it is                      /d/a.tar.gz -> /d/a.tar.gz
    //   {.}   without its extension                  /d/a.tar.gz -> /d/a.tar
    //   {/}   without its folder                     /d/a.tar.gz -> a.tar.gz
    //   {//}  the folder, without its last separator /d/a.tar.gz -> /d       a.txt -> .    /a -> /
    //   {/.}  the bare name                          /d/a.tar.gz -> a.tar
    //   {#}   the file's number in the list, from BodyOptions::firstNumber (1 for the first file)
    //   {+.}  the extension without its dot          /d/a.tar.gz -> gz       a -> (empty)
    // As parallel gives them: the extension is the text after the last dot of the part after the last
    // separator; {+.} is the text after the last dot of the whole name, empty without a dot
    // (d.x/e -> x/e); {//} is dirname's: trailing separators do not count, "." when there is no folder.
    // With PathStyle::Windows "\" and ":" separate too. Any other text in braces (${var}, {a,b}) stays
    // as it is.
    Braces,
};

// How the body becomes each file's lines.
struct BodyOptions {
    WildcardStyle wildcards = WildcardStyle::Classic;
    NameQuoting quoting = NameQuoting::AsTheyAre;
    PathStyle pathStyle = NativePathStyle;
    // {#} of the first of the files given; a run of files that does not begin the list starts further on.
    std::size_t firstNumber = 1;
};

// The script for the given file list: the head once, the body once per file with "%" (path), "$" (bare
// name) and "!" (extension) put in, the tail once, and the three workspace header lines in front when
// the output name's extension is exactly ".wor". Each body line is expanded in one pass from left to
// right: every wildcard written in the line is replaced, and text put in is never looked at again, so a
// name holding "%", "$" or "!" goes in as it is.
//   "/x/wow!.txt" with the body line "rm \"%$!\""        -> rm "/x/wow!.txt"
//   "/x/it's.txt" with "cp -- %$! %$.bak" quoted ForSh -> cp -- '/x/it'\''s.txt' '/x/it'\''s'.bak
std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, PathStyle style = NativePathStyle,
    NameQuoting quoting = NameQuoting::AsTheyAre);

// The size of the script's text for the same arguments, each line followed by `lineBreak`, without
// writing it, in parts that add up:
// the lines around the body (workspace header, head, tail), and the body lines of any run of the files, so
// that runs can be sized side by side.
std::size_t ScriptFrameSize(std::string_view outputName, const std::vector<std::string>& head,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style = NativePathStyle);
std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& body,
    std::string_view lineBreak, PathStyle style = NativePathStyle,
    NameQuoting quoting = NameQuoting::AsTheyAre);

// The script's text, each line followed by `lineBreak`, in pieces of whole lines, of about `pieceBytes` each (a larger one where one file's
// lines take more), handed to `onPiece` in order. The names are views, so that they can lie in one buffer
// rather than a string each; each is split as its lines are written.
void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, PathStyle style = NativePathStyle,
    NameQuoting quoting = NameQuoting::AsTheyAre);

// The same functions with BodyOptions: the wildcard style, the quoting by context (see NameQuoting) and the
// number of the first file. With WildcardStyle::Classic, NameQuoting::AsTheyAre and firstNumber 1 the text
// is byte for byte that of the functions above. For ForSh the head is read first, to know where the body
// starts (inside a here-document that the head opens and the tail closes, for instance); the body is read
// once, and each file's lines are written by that one reading.
std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, const BodyOptions& options);
// The size of the body lines of `files`, exactly as BuildScriptPieces writes them with
// the same head, body and options; the head is only read, never counted.
std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& head,
    const std::vector<std::string>& body, std::string_view lineBreak, const BodyOptions& options);
// For files [first, first + n) of a list, pass options.firstNumber = 1 + first.
void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, const BodyOptions& options);

// Something in the body that the reading for sh could not settle: the body line (from 1) and why, in
// English, e.g. {3, "a double quote opened here is still open at the end of the body"}.
struct BodyWarning {
    std::size_t line = 0;
    std::string why;
    bool operator==(const BodyWarning&) const = default;
};

// With NameQuoting::ForSh: the first `atMost` places where the body (read after the head, in the options'
// wildcard style) leaves a quote, substitution or here-document open at its end, so that the next file's
// lines would be read otherwise; where a wildcard stands where its quoting cannot be told for sure (inside
// ${...}, $((...)), $'...', a here-document's delimiter, right after "$" or an escaping "\"); and where a
// name could end a here-document early. In line order, except that what the end of the body leaves open
// comes last. Empty for the other quotings.
std::vector<BodyWarning> BodyWarnings(const std::vector<std::string>& head,
    const std::vector<std::string>& body, const BodyOptions& options, std::size_t atMost = 10);

// The shell a script is written for, when names go in as they are.
enum class ScriptShell {
    Sh, // sh, bash, dash: a script with LF line breaks
    Cmd, // cmd.exe: a .bat or .cmd script
};

// The first `atMost` of the names (their indexes in `files`, in order) that would not reach the command as
// the one word the body means when put in as they are, judged by where each wildcard stands (read as
// ForSh reads it) and only by the parts the body uses there. For sh: outside quotes, a part holding a blank
// (space, tab), ";", "&", "|", "<", ">", "(", ")", "*", "?", "[", a quote, "$", "`" or "\"; inside
// double quotes '"', "$", "`" or "\"; inside single quotes "'"; in a here-document with an unquoted
// delimiter "$", "`" or "\"; inside backquotes also "$", "`" and "\". For cmd: outside double quotes a
// blank, "&", "|", "<", ">", "^", "(", ")", ",", ";", "=", "%" or '"'; inside them '"' or "%".
// The options' quoting is not looked at; their wildcard style and path style are.
std::vector<std::size_t> NamesBreakingWords(std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body, const BodyOptions& options,
    ScriptShell shell, std::size_t atMost);

// The first `atMost` of the names (their indexes in `files`, in order) that NameQuoting::ForCmd cannot
// write: a part that the body uses holds '"'. The caller leaves them out.
std::vector<std::size_t> NamesUnfitForCmd(std::span<const std::string_view> files,
    const std::vector<std::string>& body, const BodyOptions& options, std::size_t atMost);

// The first `atMost` of the names (their indexes, in order) that end or escape a double-quoted string when
// put in as they are: those holding a '"' in any script, and "$", "`" or "\" in a script with LF line breaks
// (run by a shell).
std::vector<std::size_t> NamesBreakingDoubleQuotes(
    std::span<const std::string_view> files, bool lfScript, std::size_t atMost);

} // namespace engine
