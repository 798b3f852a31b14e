#include "OutputReplace.h"

#include "BackgroundWork.h"
#include "OutputArea.h"
#include "ScriptEngine.h"

#include <algorithm>
#include <cstring>

namespace {

// Changed lines closer than this are put in as one run: fewer edits, a little unchanged text carried.
constexpr qsizetype JoinGap = 64 * 1024;
constexpr std::size_t CheckEveryLines = 4096;

} // namespace

ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress)
{
    ReplacePlan plan;
    plan.sizeAfter = text.size();
    if (search.empty())
        return plan;
    const std::string_view all(text.data(), std::size_t(text.size()));
    ReplacePlan::Run* run = nullptr;
    qsizetype runEnd = 0; // where the open run's original bytes end
    std::size_t lineCount = 0;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos)
            end = all.size();
        else if (end > start && all[end - 1] == '\r')
            --end;
        const std::string_view line = all.substr(start, end - start);
        std::string replaced = engine::SostStrExt(line, search, replacement);
        if (replaced != line) {
            ++plan.changedLines;
            plan.sizeAfter += qsizetype(replaced.size()) - qsizetype(line.size());
            plan.longestChangedLine = std::max(plan.longestChangedLine, qsizetype(replaced.size()));
            const auto lineStart = qsizetype(start);
            if (run && lineStart - runEnd <= JoinGap) {
                run->text.append(all.substr(std::size_t(runEnd), start - std::size_t(runEnd)));
            } else {
                run = &plan.runs.emplace_back();
                run->from = lineStart;
            }
            run->text.append(replaced);
            runEnd = qsizetype(end);
            run->count = runEnd - run->from;
        }
        start = next;
        if (++lineCount % CheckEveryLines == 0) {
            progress.setDone(qint64(start));
            if (progress.cancelled())
                return {};
        }
    }
    return plan;
}

void applyReplace(OutputArea& area, const ReplacePlan& plan)
{
    qsizetype touched = 0;
    for (const ReplacePlan::Run& run : plan.runs)
        touched += run.count + qsizetype(run.text.size());
    area.makeRoomInUndoHistory(touched);
    OutputArea::UndoStep step(area);
    // From the last run to the first, so that each run's place is still where the plan found it.
    for (auto run = plan.runs.rbegin(); run != plan.runs.rend(); ++run)
        area.replaceBytes(
            run->from, run->count, QByteArrayView(run->text.data(), qsizetype(run->text.size())));
}
