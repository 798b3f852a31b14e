#include "Preview.h"

#include <array>
#include <span>
#include <string_view>

namespace preview {

namespace {

constexpr std::size_t NamesAtOnce = 4096;

// The size of one file's body lines, with the name parts given their lengths by a sample name.
std::size_t bodySizeFor(const Request& request, std::string_view sample)
{
    const std::array<std::string_view, 1> files = {sample};
    return engine::ScriptBodySize(files, request.body, request.lineBreak);
}

} // namespace

ListSizes listSizesOf(const QStringList& files, const std::atomic<bool>* cancel)
{
    // A body of one wildcard measures that part of each name, exactly as Create File puts it in.
    const std::vector<std::string> path{"%"}, name{"$"}, ext{"!"};
    ListSizes sizes;
    std::vector<QByteArray> utf8;
    std::vector<std::string_view> views;
    for (qsizetype from = 0; from < files.size(); from += NamesAtOnce) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const qsizetype to = std::min(files.size(), from + qsizetype(NamesAtOnce));
        utf8.clear();
        views.clear();
        for (qsizetype i = from; i < to; ++i) {
            const QByteArray& bytes = utf8.emplace_back(files[i].toUtf8());
            views.emplace_back(bytes.constData(), std::size_t(bytes.size()));
        }
        sizes.files += views.size();
        sizes.paths += engine::ScriptBodySize(views, path, {});
        sizes.names += engine::ScriptBodySize(views, name, {});
        sizes.exts += engine::ScriptBodySize(views, ext, {});
    }
    return sizes;
}

Figures figuresOf(const Request& request, const ListSizes& list)
{
    Figures figures;
    figures.files = list.files;
    figures.bodyLines = request.body.size();
    const std::size_t frameLines
        = (engine::IsWorkspaceName(request.outputName) ? 3 : 0) + request.head.size() + request.tail.size();
    figures.lines = frameLines + list.files * figures.bodyLines;

    // A file's body grows with the length of each part by as much as that part's wildcards take; the
    // engine measures both on sample names, so that the rule lives in one place. As they are, the size is
    // exactly linear; quoted, it leaves out the escapes of quotes inside names.
    constexpr bool windows = engine::NativePathStyle == engine::PathStyle::Windows;
    const std::string_view base = windows ? "\\a.b" : "/a.b";
    const std::size_t one = bodySizeFor(request, base);
    const std::size_t perPath = bodySizeFor(request, windows ? "\\\\a.b" : "//a.b") - one;
    const std::size_t perName = bodySizeFor(request, windows ? "\\aa.b" : "/aa.b") - one;
    const std::size_t perExt = bodySizeFor(request, windows ? "\\a.bb" : "/a.bb") - one;
    const std::size_t fixed = one - perPath - perName - 2 * perExt;
    figures.bytes = engine::ScriptFrameSize(request.outputName, request.head, request.tail, request.lineBreak)
        + list.files * fixed + perPath * list.paths + perName * list.names + perExt * list.exts;
    return figures;
}

std::vector<std::string> linesFor(const Request& request, const QString& file)
{
    std::vector<std::string> files;
    if (!file.isNull())
        files.push_back(file.toStdString());
    return engine::BuildScript(request.outputName, files, request.head, request.body, request.tail);
}

} // namespace preview
