/*
 * Gives plain reference results for tests: a whole script as one string, and a replacement run
 * over a vector of lines. Both BuildScriptText overloads add the frame's size to the body's, then
 * have wholeText run BuildScriptPieces with that total as the piece size, so that the text can
 * come over in one piece. ReplaceInLines spends a single budget over its lines from first to last.
 */
#include "EngineReference.h"

#include <algorithm>

namespace engine {

namespace {

// The text of `writePieces(pieceBytes, onPiece)`, sized as `size`: one piece as large as the whole text,
// handed over as it was written, without a copy.
template <typename WritePieces> std::string wholeText(std::size_t size, const WritePieces& writePieces)
{
    std::string text;
    // An empty script would ask for pieces of 0 bytes, so at least 1 is asked for. The first piece
    // is moved in; any further one is appended, so the text is whole however it was cut.
    writePieces(std::max<std::size_t>(size, 1), [&text](std::string&& piece) {
        if (text.empty())
            text = std::move(piece);
        else
            text += piece;
    });
    return text;
}

} // namespace

std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, const BodyOptions& options)
{
    // The names are views into `files`, which outlives the calls below.
    const std::vector<std::string_view> names(files.begin(), files.end());
    const std::size_t size = ScriptFrameSize(outputName, head, tail, lineBreak, options.pathStyle)
        + ScriptBodySize(names, head, body, lineBreak, options);
    return wholeText(size, [&](std::size_t pieceBytes, const std::function<void(std::string&&)>& onPiece) {
        BuildScriptPieces(outputName, names, head, body, tail, lineBreak, pieceBytes, onPiece, options);
    });
}

std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style, NameQuoting quoting)
{
    const std::vector<std::string_view> names(files.begin(), files.end());
    const std::size_t size = ScriptFrameSize(outputName, head, tail, lineBreak, style)
        + ScriptBodySize(names, body, lineBreak, style, quoting);
    return wholeText(size, [&](std::size_t pieceBytes, const std::function<void(std::string&&)>& onPiece) {
        BuildScriptPieces(outputName, names, head, body, tail, lineBreak, pieceBytes, onPiece, style, quoting);
    });
}

std::size_t ReplaceInLines(std::vector<std::string>& lines, std::string_view search, std::string_view replacement)
{
    std::size_t bytes = 0;
    for (const std::string& line : lines)
        bytes += line.size();
    // The budget is taken from the total before any line changes, so growth does not raise it.
    CascadeBudget budget = CascadeBudget::forText(bytes);
    std::size_t changed = 0;
    for (std::string& line : lines) {
        std::string replaced = SostStrExt(line, search, replacement, budget);
        // Counts lines that came out different, not matches: replacing "a" by "a" counts 0.
        if (replaced != line) {
            line = std::move(replaced);
            ++changed;
        }
    }
    return changed;
}

} // namespace engine
