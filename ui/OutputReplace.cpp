#include "OutputReplace.h"

#include "Progress.h"

#include <numeric>

OutputArea::NewText newTextAfter(
    OutputArea& area, QByteArrayView text, const ReplacePlan& plan, Progress& progress)
{
    OutputArea::NewText after = area.newTextFromAnyThread(plan.sizeAfter);
    // The bar's second half: the plan took the first.
    const auto scaled = [&](qsizetype done) {
        return std::size_t(text.size())
            + std::size_t(double(done) / double(plan.sizeAfter) * double(text.size()));
    };
    after.appendAll(partsAfter(text, plan), [&](qsizetype done) {
        progress.setDone(scaled(done));
        return !progress.cancelled();
    });
    return after;
}

void applyInPlace(OutputArea& area, const ReplacePlan& plan)
{
    const qsizetype putIn = std::accumulate(plan.runs.begin(), plan.runs.end(), qsizetype(0),
        [](qsizetype sum, const ReplacePlan::Run& run) { return sum + run.text.size(); });
    area.makeRoomInUndoHistory(replacedBytes(plan) + putIn);
    OutputArea::UndoStep step(area);
    // From the last run to the first, so that each run's place is still where the plan found it.
    for (auto run = plan.runs.rbegin(); run != plan.runs.rend(); ++run)
        area.replaceBytes(run->from, run->count, run->text);
}
