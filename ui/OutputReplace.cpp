#include "OutputReplace.h"

#include "Progress.h"

#include <numeric>

OutputArea::NewText newTextAfter(
    OutputArea& area, QByteArrayView text, const ReplacePlan& plan, Progress& progress)
{
    OutputArea::NewText after = area.newTextFromAnyThread(plan.sizeAfter);
    writeTextAfter(text, plan, progress, [&](QByteArrayView piece) { return after.append(piece); });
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
