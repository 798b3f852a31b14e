#include "Preview.h"

#include <algorithm>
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

BodyRates bodyRatesOf(const BatchSetup& setup)
{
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
    BodyRates rates;
    const std::size_t one = bodySizeFor(setup, sample("", "a", "b"));
    rates.perByte = {bodySizeFor(setup, sample("a", "a", "b")) - one, bodySizeFor(setup, sample("", "aa", "b")) - one,
        bodySizeFor(setup, sample("", "a", "bb")) - one};
    rates.fixed = one - BasePathBytes * rates.perByte[ListSizes::Path] - rates.perByte[ListSizes::Name]
        - 2 * rates.perByte[ListSizes::Ext];
    rates.frame = engine::ScriptFrameSize(setup.outputName.toStdString(), setup.head, setup.tail, setup.lineBreak());
    // Only the characters that the quoting chosen writes longer are measured: each sample reads the body.
    std::vector<std::pair<ListSizes::Kind, char>> kinds;
    if (setup.names == engine::NameQuoting::ForSh)
        kinds = {{ListSizes::Quotes, '\''}, {ListSizes::DoubleQuotes, '"'}, {ListSizes::Guarded, '$'}};
    else if (setup.names == engine::NameQuoting::ForCmd)
        kinds = {{ListSizes::Percents, '%'}};
    for (std::size_t part = 0; part < 3; ++part) {
        for (const auto& [kind, c] : kinds) {
            const std::string_view it(&c, 1);
            const std::string withIt = part == ListSizes::Path ? sample(it, "a", "b")
                : part == ListSizes::Name                      ? sample("", it, "b")
                                                               : sample("", "a", it);
            const std::size_t plain = part == ListSizes::Path ? one + rates.perByte[part] : one;
            rates.perKind[part][kind] = bodySizeFor(setup, withIt) - plain;
        }
    }
    // The file's number takes more digits from the tenth file on.
    if (setup.wildcards == engine::WildcardStyle::Braces)
        rates.perExtraDigit = bodySizeFor(setup, sample("", "a", "b"), 10) - one;
    return rates;
}

Figures figuresOf(const BatchSetup& setup, const BodyRates& rates, const ListSizes& list)
{
    Figures figures;
    figures.files = list.files;
    figures.bodyLines = setup.body.size();
    const std::size_t frameLines = (engine::IsWorkspaceName(setup.outputName.toStdString()) ? 3 : 0)
        + setup.head.size() + setup.tail.size();
    figures.lines = frameLines + list.files * figures.bodyLines;
    std::size_t bytes = rates.frame + list.files * rates.fixed;
    for (std::size_t part = 0; part < 3; ++part) {
        bytes += rates.perByte[part] * list.sums[part][ListSizes::Bytes];
        for (std::size_t kind = ListSizes::Quotes; kind <= ListSizes::Percents; ++kind)
            bytes += rates.perKind[part][kind] * list.sums[part][kind];
    }
    bytes += rates.perExtraDigit * extraDigits(list.files);
    figures.bytes = bytes;
    return figures;
}

Figures figuresOf(const BatchSetup& setup, const ListSizes& list)
{
    return figuresOf(setup, bodyRatesOf(setup), list);
}

ScriptStart linesFor(const BatchSetup& setup, const QString& file, std::size_t most)
{
    std::vector<std::string> files;
    if (!file.isNull())
        files.push_back(file.toStdString());
    // Each line of the head and tail makes one line of the script, and each of the body one for each file
    // (here one or none), so only the first `most` of each can be shown; the rest are counted.
    std::size_t leftOff = 0;
    const auto firstOf = [&](const std::vector<std::string>& lines, std::size_t times) {
        const std::size_t taken = std::min(lines.size(), most);
        leftOff += (lines.size() - taken) * times;
        return std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(taken));
    };
    ScriptStart start;
    start.lines = engine::BuildScript(setup.outputName.toStdString(), files, firstOf(setup.head, 1),
        firstOf(setup.body, files.size()), firstOf(setup.tail, 1), setup.bodyOptions());
    start.total = start.lines.size() + leftOff;
    if (start.lines.size() > most)
        start.lines.resize(most);
    return start;
}

} // namespace preview
