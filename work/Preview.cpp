#include "Preview.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace preview {

namespace {

constexpr std::size_t NamesAtOnce = 4096;

// The size of one file's body lines, with the name parts given their lengths by a sample name.
std::size_t bodySizeFor(const BatchSetup& setup, std::string_view sample, std::size_t number = 1)
{
    const std::array<std::string_view, 1> files = {sample};
    return engine::ScriptBodySize(files, setup.head, setup.body, setup.lineBreak(), setup.bodyOptions(number));
}

void addPart(std::array<std::size_t, 5>& sums, std::string_view part)
{
    sums[ListSizes::Bytes] += part.size();
    for (const char c : part) {
        sums[ListSizes::Quotes] += c == '\'';
        sums[ListSizes::DoubleQuotes] += c == '"';
        sums[ListSizes::Guarded] += c == '$' || c == '`' || c == '\\';
        sums[ListSizes::Percents] += c == '%';
    }
}

// How many more digits the numbers 1 to `count` take than one each.
std::size_t extraDigits(std::size_t count)
{
    std::size_t extra = 0;
    for (std::size_t from = 10; from <= count; from *= 10)
        extra += count - from + 1;
    return extra;
}

} // namespace

ListSizes listSizesOf(const QStringList& files, const std::atomic<bool>* cancel)
{
    ListSizes sizes;
    for (qsizetype from = 0; from < files.size(); from += NamesAtOnce) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const qsizetype to = std::min(files.size(), from + qsizetype(NamesAtOnce));
        for (qsizetype i = from; i < to; ++i) {
            const std::string name = files[i].toStdString();
            const engine::FileNameParts parts = engine::SplitFileName(name);
            addPart(sizes.sums[ListSizes::Path], parts.Path);
            addPart(sizes.sums[ListSizes::Name], parts.Name);
            addPart(sizes.sums[ListSizes::Ext], parts.Ext);
        }
        sizes.files += std::size_t(to - from);
    }
    return sizes;
}

Figures figuresOf(const BatchSetup& setup, const ListSizes& list)
{
    const std::string outputName = setup.outputName.toStdString();
    Figures figures;
    figures.files = list.files;
    figures.bodyLines = setup.body.size();
    const std::size_t frameLines
        = (engine::IsWorkspaceName(outputName) ? 3 : 0) + setup.head.size() + setup.tail.size();
    figures.lines = frameLines + list.files * figures.bodyLines;

    // A file's body grows with the length of each part, and with each character in it that quoting writes
    // longer, by as much as that part's wildcards take; the engine measures each on sample names, so that
    // the rules live in one place.
    constexpr bool windows = engine::NativePathStyle == engine::PathStyle::Windows;
    const char separator = windows ? '\\' : '/';
    // A sample "<sep>s<path><sep><name>.<ext>": a folder below the root (whose folder {//} writes as it
    // is), with one more character of the path, the name or the extension where they are given.
    const auto sample = [&](std::string_view path, std::string_view name, std::string_view ext) {
        std::string made(1, separator);
        made += 's';
        made += path;
        made += separator;
        made += name;
        made += '.';
        made += ext;
        return made;
    };
    constexpr std::size_t BasePathBytes = 3;
    const std::size_t one = bodySizeFor(setup, sample("", "a", "b"));
    const std::array<std::size_t, 3> perByte = {bodySizeFor(setup, sample("a", "a", "b")) - one,
        bodySizeFor(setup, sample("", "aa", "b")) - one, bodySizeFor(setup, sample("", "a", "bb")) - one};
    const std::size_t fixed = one - BasePathBytes * perByte[ListSizes::Path] - perByte[ListSizes::Name]
        - 2 * perByte[ListSizes::Ext];
    std::size_t bytes = engine::ScriptFrameSize(outputName, setup.head, setup.tail, setup.lineBreak())
        + list.files * fixed;
    // Only the characters that the quoting chosen writes longer are measured: each sample reads the body.
    std::vector<std::pair<ListSizes::Kind, char>> kinds;
    if (setup.names == engine::NameQuoting::ForSh)
        kinds = {{ListSizes::Quotes, '\''}, {ListSizes::DoubleQuotes, '"'}, {ListSizes::Guarded, '$'}};
    else if (setup.names == engine::NameQuoting::ForCmd)
        kinds = {{ListSizes::Percents, '%'}};
    for (std::size_t part = 0; part < 3; ++part) {
        bytes += perByte[part] * list.sums[part][ListSizes::Bytes];
        for (const auto& [kind, c] : kinds) {
            const std::string_view it(&c, 1);
            const std::string withIt = part == ListSizes::Path ? sample(it, "a", "b")
                : part == ListSizes::Name                      ? sample("", it, "b")
                                                               : sample("", "a", it);
            const std::size_t plain = part == ListSizes::Path ? one + perByte[part] : one;
            bytes += (bodySizeFor(setup, withIt) - plain) * list.sums[part][kind];
        }
    }
    // The file's number takes more digits from the tenth file on.
    if (setup.wildcards == engine::WildcardStyle::Braces)
        bytes += (bodySizeFor(setup, sample("", "a", "b"), 10) - one) * extraDigits(list.files);
    figures.bytes = bytes;
    return figures;
}

std::vector<std::string> linesFor(const BatchSetup& setup, const QString& file)
{
    std::vector<std::string> files;
    if (!file.isNull())
        files.push_back(file.toStdString());
    return engine::BuildScript(
        setup.outputName.toStdString(), files, setup.head, setup.body, setup.tail, setup.bodyOptions());
}

} // namespace preview
