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

struct PartViews {
    std::string_view path, name, ext;
};

std::string_view delimitersOf(PathStyle style)
{
    return style == PathStyle::Windows ? std::string_view("\\:") : std::string_view("/");
}

PartViews splitViews(std::string_view fileName, PathStyle style)
{
    const std::string_view delimiters = delimitersOf(style);
    const std::size_t lastDelimiter = fileName.find_last_of(delimiters);
    const std::size_t fileStart = lastDelimiter == std::string_view::npos ? 0 : lastDelimiter + 1;

    std::string dotOrDelimiter(delimiters);
    dotOrDelimiter += '.';
    const std::size_t last = fileName.find_last_of(dotOrDelimiter);
    std::string_view ext;
    if (last != std::string_view::npos && fileName[last] == '.')
        ext = fileName.substr(last);

    const std::string_view filePart = fileName.substr(fileStart);
    return {fileName.substr(0, fileStart), filePart.substr(0, filePart.size() - ext.size()), ext};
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
    FileParts(std::string_view fileName, PathStyle style)
    {
        const PartViews raw = splitViews(fileName, style);
        ext = raw.ext;
        name = raw.name;
        if (name.find(ExtWildcard) != std::string_view::npos) {
            nameStore_ = replaceAll(name, ExtWildcard, ext);
            name = nameStore_;
        }
        path = raw.path;
        if (path.find_first_of("$!") != std::string_view::npos) {
            pathStore_ = replaceAll(replaceAll(path, NameWildcard, raw.name), ExtWildcard, ext);
            path = pathStore_;
        }
    }

    FileParts(const FileParts&) = delete;
    FileParts& operator=(const FileParts&) = delete;

    std::string_view path, name, ext;

private:
    std::string pathStore_, nameStore_;
};

// A body line cut at its wildcards, so that a file's line is written in one go.
//   "Open \"%$!\"" -> "Open \"", path, name, ext, "\""
class BodyTemplate {
public:
    explicit BodyTemplate(std::string_view line) : line_(line)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Slot slot = slotOf(line[i]);
            if (slot == Slot::Literal)
                continue;
            if (i > start)
                pieces_.push_back({Slot::Literal, start, i - start});
            pieces_.push_back({slot, 0, 0});
            ++slotCount_[static_cast<int>(slot)];
            start = i + 1;
        }
        if (start < line.size() || pieces_.empty())
            pieces_.push_back({Slot::Literal, start, line.size() - start});
        literalBytes_ = line.size() - slotCount_[1] - slotCount_[2] - slotCount_[3];
    }

    std::size_t sizeFor(const FileParts& parts) const
    {
        return literalBytes_ + slotCount_[1] * parts.path.size() + slotCount_[2] * parts.name.size()
            + slotCount_[3] * parts.ext.size();
    }

    char* write(char* to, const FileParts& parts) const
    {
        for (const Piece& piece : pieces_) {
            const std::string_view text = textOf(piece, parts);
            std::memcpy(to, text.data(), text.size());
            to += text.size();
        }
        return to;
    }

private:
    enum class Slot { Literal = 0, Path = 1, Name = 2, Ext = 3 };
    struct Piece {
        Slot slot;
        std::size_t offset, length;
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
        return line_.substr(piece.offset, piece.length);
    }

    std::string_view line_;
    std::vector<Piece> pieces_;
    std::array<std::size_t, 4> slotCount_{};
    std::size_t literalBytes_ = 0;
};

bool wantsWorkspaceHeader(std::string_view outputName, PathStyle style)
{
    return splitViews(outputName, style).ext == WorkspaceExt;
}

std::vector<BodyTemplate> templatesOf(const std::vector<std::string>& body)
{
    return {body.begin(), body.end()};
}

} // namespace

FileNameParts SplitFileName(std::string_view fileName, PathStyle style)
{
    const PartViews parts = splitViews(fileName, style);
    return {std::string(parts.path), std::string(parts.name), std::string(parts.ext)};
}

std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, PathStyle style)
{
    const bool header = wantsWorkspaceHeader(outputName, style);
    std::vector<std::string> lines;
    lines.reserve(
        (header ? WorkspaceHeader.size() : 0) + head.size() + files.size() * body.size() + tail.size());
    if (header)
        lines.insert(lines.end(), WorkspaceHeader.begin(), WorkspaceHeader.end());
    lines.insert(lines.end(), head.begin(), head.end());

    const std::vector<BodyTemplate> templates = templatesOf(body);
    for (const std::string& file : files) {
        const FileParts parts(file, style);
        for (const BodyTemplate& line : templates) {
            std::string& expanded = lines.emplace_back(line.sizeFor(parts), '\0');
            line.write(expanded.data(), parts);
        }
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

std::string BuildScriptText(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style)
{
    const bool header = wantsWorkspaceHeader(outputName, style);
    const std::vector<BodyTemplate> templates = templatesOf(body);

    std::size_t size = 0;
    const auto addFixed = [&](const auto& fixedLines) {
        for (const auto& line : fixedLines)
            size += line.size() + lineBreak.size();
    };
    if (header)
        addFixed(WorkspaceHeader);
    addFixed(head);
    addFixed(tail);
    for (const std::string& file : files) {
        const FileParts parts(file, style);
        for (const BodyTemplate& line : templates)
            size += line.sizeFor(parts) + lineBreak.size();
    }

    std::string text(size, '\0');
    char* to = text.data();
    const auto put = [&](std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    };
    const auto putFixed = [&](const auto& fixedLines) {
        for (const auto& line : fixedLines) {
            put(line);
            put(lineBreak);
        }
    };
    if (header)
        putFixed(WorkspaceHeader);
    putFixed(head);
    for (const std::string& file : files) {
        const FileParts parts(file, style);
        for (const BodyTemplate& line : templates) {
            to = line.write(to, parts);
            put(lineBreak);
        }
    }
    putFixed(tail);
    return text;
}

} // namespace engine
