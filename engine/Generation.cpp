#include "ScriptEngine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace engine {

namespace {

constexpr std::array<std::string_view, 3> WorkspaceHeader
    = {"!Workspace", "!Version 500", "!Charset WindowsLatin1"};
constexpr std::string_view WorkspaceExt = ".wor";

constexpr char PathWildcard = '%';
constexpr char NameWildcard = '$';
constexpr char ExtWildcard = '!';

// Where a file name splits: the folder is [0, fileStart), the bare name [fileStart, extStart) and the
// extension [extStart, end).
struct SplitPoints {
    std::size_t fileStart = 0;
    std::size_t extStart = 0;
};

bool isDelimiter(char c, PathStyle style)
{
    return style == PathStyle::Windows ? c == '\\' || c == ':' : c == '/';
}

// One backward pass over the file part, in which the last dot before any delimiter starts the extension.
SplitPoints splitPointsOf(std::string_view fileName, PathStyle style)
{
    SplitPoints at{fileName.size(), fileName.size()};
    for (; at.fileStart > 0; --at.fileStart) {
        const char c = fileName[at.fileStart - 1];
        if (isDelimiter(c, style))
            break;
        if (c == '.' && at.extStart == fileName.size())
            at.extStart = at.fileStart - 1;
    }
    return at;
}

struct PartViews {
    std::string_view path, name, ext;
};

PartViews partViewsOf(std::string_view fileName, SplitPoints at)
{
    return {fileName.substr(0, at.fileStart), fileName.substr(at.fileStart, at.extStart - at.fileStart),
        fileName.substr(at.extStart)};
}

// Copies `text` to `to` and returns the end of the copy. Most pieces of a script are a few bytes long:
// two fixed-size moves that may overlap copy them without a call to memcpy, which here took a fifth of
// the time of BuildScriptText. An empty view (which may hold a null pointer, never to be handed to
// memcpy) copies nothing.
char* put(char* to, std::string_view text)
{
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
    return to + n;
}

constexpr char ShQuote = '\'';
constexpr std::string_view ShQuoteInsideQuotes = "'\\''"; // ends the quoted word, a quote, starts it again

// `text` as it goes between the single quotes of a shell word.
std::string shQuotedInside(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 3 * std::size_t(std::count(text.begin(), text.end(), ShQuote)));
    for (const char c : text) {
        if (c == ShQuote)
            out.append(ShQuoteInsideQuotes);
        else
            out.push_back(c);
    }
    return out;
}

// A file's name parts as the body receives them: the parts themselves, or for the shell what goes between
// the single quotes that the body template puts around them. Nothing inserted is ever looked at again.
class FileParts {
public:
    FileParts(std::string_view fileName, SplitPoints at, NameQuoting quoting)
    {
        const PartViews raw = partViewsOf(fileName, at);
        path = raw.path;
        name = raw.name;
        ext = raw.ext;
        if (quoting != NameQuoting::ForSh || fileName.find(ShQuote) == std::string_view::npos)
            return;
        pathStore_ = shQuotedInside(raw.path);
        nameStore_ = shQuotedInside(raw.name);
        extStore_ = shQuotedInside(raw.ext);
        path = pathStore_;
        name = nameStore_;
        ext = extStore_;
    }

    FileParts(const FileParts&) = delete;
    FileParts& operator=(const FileParts&) = delete;

    std::string_view path, name, ext;

private:
    std::string pathStore_, nameStore_, extStore_;
};

// Body text cut at its wildcards, so that a file's lines are written in one go, in one pass over the line.
// For the shell, each run of wildcards side by side becomes one single-quoted word.
//   addLine("Open \"%$!\""), addLiteral("\r\n") -> "Open \"", path, name, ext, "\"\r\n"
//   the same for the shell                     -> "Open \"'", path, name, ext, "'\"\r\n"
class BodyTemplate {
public:
    explicit BodyTemplate(NameQuoting quoting) : quoting_(quoting) { }
    BodyTemplate(std::string_view line, NameQuoting quoting) : quoting_(quoting) { addLine(line); }

    // Text in which "%", "$" and "!" stand for the file's name parts.
    void addLine(std::string_view line)
    {
        const std::string_view quote = quoting_ == NameQuoting::ForSh ? "'" : "";
        std::size_t start = 0;
        bool inRun = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Slot slot = slotOf(line[i]);
            if (slot == Slot::Literal) {
                if (inRun)
                    addLiteral(quote);
                inRun = false;
                continue;
            }
            if (!inRun) {
                addLiteral(line.substr(start, i - start));
                addLiteral(quote);
            }
            inRun = true;
            pieces_.push_back({slot, 0, 0});
            ++slotCount_[static_cast<int>(slot)];
            start = i + 1;
        }
        if (inRun)
            addLiteral(quote);
        addLiteral(line.substr(start));
    }

    // Text taken as it is; it joins a literal piece right before it.
    void addLiteral(std::string_view text)
    {
        if (text.empty())
            return;
        if (pieces_.empty() || pieces_.back().slot != Slot::Literal)
            pieces_.push_back({Slot::Literal, literals_.size(), 0});
        pieces_.back().length += text.size();
        literals_.append(text);
    }

    std::size_t sizeFor(const FileParts& parts) const
    {
        return literals_.size() + slotCount_[1] * parts.path.size() + slotCount_[2] * parts.name.size()
            + slotCount_[3] * parts.ext.size();
    }

    char* write(char* to, const FileParts& parts) const
    {
        for (const Piece& piece : pieces_)
            to = put(to, textOf(piece, parts));
        return to;
    }

private:
    enum class Slot { Literal = 0, Path = 1, Name = 2, Ext = 3 };
    struct Piece {
        Slot slot;
        std::size_t offset, length; // in literals_, for a literal piece
    };

    static Slot slotOf(char c)
    {
        switch (c) {
        case PathWildcard: return Slot::Path;
        case NameWildcard: return Slot::Name;
        case ExtWildcard: return Slot::Ext;
        default: return Slot::Literal;
        }
    }

    std::string_view textOf(const Piece& piece, const FileParts& parts) const
    {
        switch (piece.slot) {
        case Slot::Path: return parts.path;
        case Slot::Name: return parts.name;
        case Slot::Ext: return parts.ext;
        case Slot::Literal: break;
        }
        return std::string_view(literals_).substr(piece.offset, piece.length);
    }

    NameQuoting quoting_;
    std::string literals_;
    std::vector<Piece> pieces_;
    std::array<std::size_t, 4> slotCount_{};
};

} // namespace

bool IsWorkspaceName(std::string_view outputName, PathStyle style)
{
    return partViewsOf(outputName, splitPointsOf(outputName, style)).ext == WorkspaceExt;
}

FileNameParts SplitFileName(std::string_view fileName, PathStyle style)
{
    const PartViews parts = partViewsOf(fileName, splitPointsOf(fileName, style));
    return {std::string(parts.path), std::string(parts.name), std::string(parts.ext)};
}

std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, PathStyle style, NameQuoting quoting)
{
    const bool header = IsWorkspaceName(outputName, style);
    std::vector<std::string> lines;
    lines.reserve(
        (header ? WorkspaceHeader.size() : 0) + head.size() + files.size() * body.size() + tail.size());
    if (header)
        lines.insert(lines.end(), WorkspaceHeader.begin(), WorkspaceHeader.end());
    lines.insert(lines.end(), head.begin(), head.end());

    std::vector<BodyTemplate> templates;
    templates.reserve(body.size());
    for (const std::string& line : body)
        templates.emplace_back(line, quoting);
    if (!templates.empty()) {
        for (const std::string& file : files) {
            const FileParts parts(file, splitPointsOf(file, style), quoting);
            for (const BodyTemplate& line : templates) {
                std::string& expanded = lines.emplace_back(line.sizeFor(parts), '\0');
                line.write(expanded.data(), parts);
            }
        }
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

namespace {

// The lines before the body: the workspace header, when the output is a workspace, and the head.
std::vector<std::string_view> linesBefore(
    std::string_view outputName, const std::vector<std::string>& head, PathStyle style)
{
    std::vector<std::string_view> before;
    if (IsWorkspaceName(outputName, style))
        before.assign(WorkspaceHeader.begin(), WorkspaceHeader.end());
    before.insert(before.end(), head.begin(), head.end());
    return before;
}

// All body lines of one file, line breaks included.
BodyTemplate bodyBlock(const std::vector<std::string>& body, std::string_view lineBreak, NameQuoting quoting)
{
    BodyTemplate block(quoting);
    for (const std::string& line : body) {
        block.addLine(line);
        block.addLiteral(lineBreak);
    }
    return block;
}

template <typename Lines> std::size_t linesSize(const Lines& lines, std::string_view lineBreak)
{
    std::size_t size = 0;
    for (const auto& line : lines)
        size += std::string_view(line).size() + lineBreak.size();
    return size;
}

template <typename Lines> char* writeLines(char* to, const Lines& lines, std::string_view lineBreak)
{
    for (const auto& line : lines)
        to = put(put(to, line), lineBreak);
    return to;
}

} // namespace

std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style, NameQuoting quoting)
{
    const std::vector<std::string_view> before = linesBefore(outputName, head, style);
    const BodyTemplate block = bodyBlock(body, lineBreak, quoting);

    // The text is sized before it is written; each name is split once and its split points kept.
    std::size_t size = linesSize(before, lineBreak) + linesSize(tail, lineBreak);
    std::vector<SplitPoints> splits;
    if (!body.empty()) {
        splits.reserve(files.size());
        for (const std::string& file : files) {
            const SplitPoints& at = splits.emplace_back(splitPointsOf(file, style));
            size += block.sizeFor(FileParts(file, at, quoting));
        }
    }

    std::string text(size, '\0');
    char* to = writeLines(text.data(), before, lineBreak);
    for (std::size_t i = 0; i < splits.size(); ++i)
        to = block.write(to, FileParts(files[i], splits[i], quoting));
    writeLines(to, tail, lineBreak);
    return text;
}

std::size_t ScriptFrameSize(std::string_view outputName, const std::vector<std::string>& head,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style)
{
    return linesSize(linesBefore(outputName, head, style), lineBreak) + linesSize(tail, lineBreak);
}

std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& body,
    std::string_view lineBreak, PathStyle style, NameQuoting quoting)
{
    if (body.empty())
        return 0;
    const BodyTemplate block = bodyBlock(body, lineBreak, quoting);
    std::size_t size = 0;
    for (const std::string_view file : files)
        size += block.sizeFor(FileParts(file, splitPointsOf(file, style), quoting));
    return size;
}

void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, PathStyle style, NameQuoting quoting)
{
    const std::vector<std::string_view> before = linesBefore(outputName, head, style);
    const BodyTemplate block = bodyBlock(body, lineBreak, quoting);
    std::string piece;
    std::size_t used = 0;
    // Room for `bytes` more in the piece: a full piece goes out first, and a new one is at least that big.
    const auto makeRoom = [&](std::size_t bytes) {
        if (used + bytes <= piece.size())
            return;
        if (used > 0) {
            piece.resize(used);
            onPiece(std::move(piece));
        }
        piece = std::string(std::max(pieceBytes, bytes), '\0');
        used = 0;
    };
    const auto wrote = [&](const char* end) { used = std::size_t(end - piece.data()); };

    makeRoom(linesSize(before, lineBreak));
    wrote(writeLines(piece.data() + used, before, lineBreak));
    if (!body.empty()) {
        for (const std::string_view file : files) {
            const FileParts parts(file, splitPointsOf(file, style), quoting);
            makeRoom(block.sizeFor(parts));
            wrote(block.write(piece.data() + used, parts));
        }
    }
    makeRoom(linesSize(tail, lineBreak));
    wrote(writeLines(piece.data() + used, tail, lineBreak));
    if (used > 0) {
        piece.resize(used);
        onPiece(std::move(piece));
    }
}

std::vector<std::size_t> NamesBreakingDoubleQuotes(
    std::span<const std::string_view> files, bool lfScript, std::size_t atMost)
{
    const std::string_view breaking = lfScript ? std::string_view("\"$`\\") : std::string_view("\"");
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < files.size() && found.size() < atMost; ++i) {
        if (files[i].find_first_of(breaking) != std::string_view::npos)
            found.push_back(i);
    }
    return found;
}

} // namespace engine
