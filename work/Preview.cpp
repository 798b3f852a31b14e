#include "Preview.h"

#include <array>
#include <span>
#include <string_view>

namespace preview {

namespace {

constexpr std::size_t NamesAtOnce = 4096;

// The size of one file's body lines, with the name parts given their lengths by a sample name.
std::size_t bodySizeFor(const BatchSetup& setup, std::string_view sample)
{
    const std::array<std::string_view, 1> files = {sample};
    return engine::ScriptBodySize(files, setup.body, setup.lineBreak(), engine::NativePathStyle, setup.names);
}

} // namespace

ListSizes listSizesOf(const QStringList& files, const std::atomic<bool>* cancel)
{
    // A body of one wildcard measures that part of each name, exactly as Create File puts it in; quoted
    // for sh, it is longer by the two quotes around it and three bytes for each quote inside it.
    const std::array<std::vector<std::string>, 3> parts = {{{"%"}, {"$"}, {"!"}}};
    std::array<std::size_t, 3> bytes{}, quoted{};
    std::size_t count = 0;
    std::vector<QByteArray> utf8;
    std::vector<std::string_view> views;
    for (qsizetype from = 0; from < files.size(); from += NamesAtOnce) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const qsizetype to = std::min(files.size(), from + qsizetype(NamesAtOnce));
        utf8.clear();
        views.clear();
        for (qsizetype i = from; i < to; ++i) {
            const QByteArray& name = utf8.emplace_back(files[i].toUtf8());
            views.emplace_back(name.constData(), std::size_t(name.size()));
        }
        count += views.size();
        for (std::size_t part = 0; part < parts.size(); ++part) {
            bytes[part] += engine::ScriptBodySize(views, parts[part], {});
            quoted[part] += engine::ScriptBodySize(
                views, parts[part], {}, engine::NativePathStyle, engine::NameQuoting::ForSh);
        }
    }
    const auto quotes = [&](std::size_t part) { return (quoted[part] - bytes[part] - 2 * count) / 3; };
    return {count, bytes[0], bytes[1], bytes[2], quotes(0), quotes(1), quotes(2)};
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

    // A file's body grows with the length of each part, and with each quote in it, by as much as that
    // part's wildcards take; the engine measures both on sample names, so that the rule lives in one place.
    constexpr bool windows = engine::NativePathStyle == engine::PathStyle::Windows;
    const auto sizeFor = [&](std::string_view posix, std::string_view windowsName) {
        return bodySizeFor(setup, windows ? windowsName : posix);
    };
    const std::size_t one = sizeFor("/a.b", "\\a.b");
    const std::size_t perPath = sizeFor("//a.b", "\\\\a.b") - one;
    const std::size_t perName = sizeFor("/aa.b", "\\aa.b") - one;
    const std::size_t perExt = sizeFor("/a.bb", "\\a.bb") - one;
    const std::size_t perPathQuote = sizeFor("'/a.b", "'\\a.b") - one - perPath;
    const std::size_t perNameQuote = sizeFor("/'.b", "\\'.b") - one;
    const std::size_t perExtQuote = sizeFor("/a.'", "\\a.'") - one;
    const std::size_t fixed = one - perPath - perName - 2 * perExt;
    figures.bytes = engine::ScriptFrameSize(outputName, setup.head, setup.tail, setup.lineBreak())
        + list.files * fixed + perPath * list.paths + perName * list.names + perExt * list.exts
        + perPathQuote * list.quotesInPaths + perNameQuote * list.quotesInNames
        + perExtQuote * list.quotesInExts;
    return figures;
}

std::vector<std::string> linesFor(const BatchSetup& setup, const QString& file)
{
    std::vector<std::string> files;
    if (!file.isNull())
        files.push_back(file.toStdString());
    return engine::BuildScript(setup.outputName.toStdString(), files, setup.head, setup.body, setup.tail,
        engine::NativePathStyle, setup.names);
}

} // namespace preview
