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
    bool wildcards = false; // a "$" or "!" in the folder or a "!" in the bare name (see FileParts)
};

bool isDelimiter(char c, PathStyle style)
{
    return style == PathStyle::Windows ? c == '\\' || c == ':' : c == '/';
}

// One backward pass over the file part, in which the last dot before any delimiter starts the
// extension, and one over the folder for the wildcard characters.
SplitPoints splitPointsOf(std::string_view fileName, PathStyle style)
{
    SplitPoints at{fileName.size(), fileName.size()};
    std::size_t firstBang = fileName.size();
    for (; at.fileStart > 0; --at.fileStart) {
        const char c = fileName[at.fileStart - 1];
        if (isDelimiter(c, style))
            break;
        if (c == '.' && at.extStart == fileName.size())
            at.extStart = at.fileStart - 1;
        else if (c == ExtWildcard)
            firstBang = at.fileStart - 1;
    }
    const std::string_view path = fileName.substr(0, at.fileStart);
    at.wildcards = firstBang < at.extStart || std::any_of(path.begin(), path.end(), [](char c) {
        return c == NameWildcard || c == ExtWildcard;
    });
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

std::string replaceAll(std::string_view text, char wildcard, std::string_view by)
{
    std::string out;
    for (const char c : text) {
        if (c == wildcard)
            out.append(by);
        else
            out.push_back(c);
    }
    return out;
}

// A file's name parts as the body receives them. The three wildcards are replaced one after the other
// over the whole line, so a "$" or "!" inside the inserted path, and a "!" inside the inserted bare name,
// are replaced by the later passes; text a pass inserts is never matched by that same pass.
class FileParts {
public:
    FileParts(std::string_view fileName, SplitPoints at)
    {
        const PartViews raw = partViewsOf(fileName, at);
        path = raw.path;
        name = raw.name;
        ext = raw.ext;
        if (!at.wildcards)
            return;
        nameStore_ = replaceAll(raw.name, ExtWildcard, ext);
        name = nameStore_;
        pathStore_ = replaceAll(replaceAll(raw.path, NameWildcard, raw.name), ExtWildcard, ext);
        path = pathStore_;
    }

    FileParts(const FileParts&) = delete;
    FileParts& operator=(const FileParts&) = delete;

    std::string_view path, name, ext;

private:
    std::string pathStore_, nameStore_;
};

// Body text cut at its wildcards, so that a file's lines are written in one go.
//   addLine("Open \"%$!\""), addLiteral("\r\n") -> "Open \"", path, name, ext, "\"\r\n"
class BodyTemplate {
public:
    BodyTemplate() = default;
    explicit BodyTemplate(std::string_view line) { addLine(line); }

    // Text in which "%", "$" and "!" stand for the file's name parts.
    void addLine(std::string_view line)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Slot slot = slotOf(line[i]);
            if (slot == Slot::Literal)
                continue;
            addLiteral(line.substr(start, i - start));
            pieces_.push_back({slot, 0, 0});
            ++slotCount_[static_cast<int>(slot)];
            start = i + 1;
        }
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
    const std::vector<std::string>& tail, PathStyle style)
{
    const bool header = IsWorkspaceName(outputName, style);
    std::vector<std::string> lines;
    lines.reserve(
        (header ? WorkspaceHeader.size() : 0) + head.size() + files.size() * body.size() + tail.size());
    if (header)
        lines.insert(lines.end(), WorkspaceHeader.begin(), WorkspaceHeader.end());
    lines.insert(lines.end(), head.begin(), head.end());

    const std::vector<BodyTemplate> templates(body.begin(), body.end());
    if (!templates.empty()) {
        for (const std::string& file : files) {
            const FileParts parts(file, splitPointsOf(file, style));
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
BodyTemplate bodyBlock(const std::vector<std::string>& body, std::string_view lineBreak)
{
    BodyTemplate block;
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
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style)
{
    const std::vector<std::string_view> before = linesBefore(outputName, head, style);
    const BodyTemplate block = bodyBlock(body, lineBreak);

    // The text is sized before it is written; each name is split once and its split points kept.
    std::size_t size = linesSize(before, lineBreak) + linesSize(tail, lineBreak);
    std::vector<SplitPoints> splits;
    if (!body.empty()) {
        splits.reserve(files.size());
        for (const std::string& file : files) {
            const SplitPoints& at = splits.emplace_back(splitPointsOf(file, style));
            size += block.sizeFor(FileParts(file, at));
        }
    }

    std::string text(size, '\0');
    char* to = writeLines(text.data(), before, lineBreak);
    for (std::size_t i = 0; i < splits.size(); ++i)
        to = block.write(to, FileParts(files[i], splits[i]));
    writeLines(to, tail, lineBreak);
    return text;
}

std::size_t ScriptFrameSize(std::string_view outputName, const std::vector<std::string>& head,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style)
{
    return linesSize(linesBefore(outputName, head, style), lineBreak) + linesSize(tail, lineBreak);
}

std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& body,
    std::string_view lineBreak, PathStyle style)
{
    if (body.empty())
        return 0;
    const BodyTemplate block = bodyBlock(body, lineBreak);
    std::size_t size = 0;
    for (const std::string_view file : files)
        size += block.sizeFor(FileParts(file, splitPointsOf(file, style)));
    return size;
}

void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, PathStyle style)
{
    const std::vector<std::string_view> before = linesBefore(outputName, head, style);
    const BodyTemplate block = bodyBlock(body, lineBreak);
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
            const FileParts parts(file, splitPointsOf(file, style));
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

} // namespace engine
