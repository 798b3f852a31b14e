#include "OutputReplace.h"

#include "BackgroundWork.h"
#include "OutputArea.h"
#include "ScriptEngine.h"
#include "ScriptFile.h"

#include <algorithm>
#include <numeric>

namespace {

// Changed lines closer than this are put in as one run: fewer edits, a little unchanged text carried.
constexpr qsizetype JoinGap = 64 * 1024;

} // namespace

ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress)
{
    ReplacePlan plan;
    plan.sizeAfter = text.size();
    const std::string_view all(text.data(), std::size_t(text.size()));
    engine::CascadeBudget budget = engine::CascadeBudget::forText(all.size());
    ReplacePlan::Run* run = nullptr;
    qsizetype runEnd = 0; // where the open run's original bytes end
    const auto lineChanged
        = [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
              const auto start = qsizetype(lineStart);
              plan.sizeAfter += qsizetype(line.size()) - qsizetype(lineLength);
              plan.longestChangedLine = std::max(plan.longestChangedLine, qsizetype(line.size()));
              if (run && start - runEnd <= JoinGap) {
                  plan.text.append(text.sliced(runEnd, start - runEnd));
              } else {
                  if (plan.text.capacity() == 0) // room enough to be seldom grown, so seldom copied
                      plan.text = scriptfile::largeBuffer(text.size() - start + text.size() / 8);
                  run = &plan.runs.emplace_back();
                  run->from = start;
                  run->textStart = plan.text.size();
              }
              plan.text.append(line.data(), qsizetype(line.size()));
              runEnd = start + qsizetype(lineLength);
              run->count = runEnd - run->from;
              run->textLength = plan.text.size() - run->textStart;
          };
    const engine::TextReplaceResult result = engine::ReplaceInText(
        all, search, replacement, budget, lineChanged, &progress.cancelFlag(), &progress.doneCounter());
    if (result.stopped)
        return {};
    plan.changedLines = result.changedLines;
    return plan;
}

void applyReplace(OutputArea& area, const ReplacePlan& plan)
{
    area.makeRoomInUndoHistory(qsizetype(plan.text.size())
        + std::accumulate(plan.runs.begin(), plan.runs.end(), qsizetype(0),
            [](qsizetype sum, const ReplacePlan::Run& run) { return sum + run.count; }));
    OutputArea::UndoStep step(area);
    // From the last run to the first, so that each run's place is still where the plan found it.
    for (auto run = plan.runs.rbegin(); run != plan.runs.rend(); ++run)
        area.replaceBytes(run->from, run->count, plan.text.sliced(run->textStart, run->textLength));
}
