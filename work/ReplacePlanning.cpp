#include "ReplacePlanning.h"

#include "Progress.h"
#include "ScriptEngine.h"
#include "WorkerThread.h"

#include <QThread>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

// Changed lines closer than this are put in as one run: fewer edits, a little unchanged text carried.
constexpr qsizetype JoinGap = 64 * 1024;
// A text at least this long is planned in two parts side by side.
constexpr qsizetype TwoPartsFrom = qsizetype{1} << 20;

// The plan for the lines of one part of the text: runs placed in the whole text, their bytes in `text`.
struct PartPlan {
    struct Run {
        qsizetype from = 0;
        qsizetype count = 0;
        qsizetype textStart = 0;
        qsizetype textLength = 0;
    };
    std::vector<Run> runs;
    QByteArray text;
    std::size_t changedLines = 0;
    qsizetype growth = 0; // bytes the runs add (negative when they take away)
    qsizetype longestChangedLine = 0;
    std::size_t budgetSpent = 0;
    bool stopped = false;
};

// Plans text[begin, end), which starts a line and ends after a line break or at the end of the text.
PartPlan planPart(QByteArrayView text, qsizetype begin, qsizetype end, std::string_view search,
    std::string_view replacement, engine::CascadeBudget budget, Progress& progress)
{
    PartPlan part;
    PartPlan::Run* run = nullptr;
    qsizetype runEnd = 0; // where the open run's original bytes end
    const auto lineChanged
        = [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
              const qsizetype start = begin + qsizetype(lineStart);
              part.growth += qsizetype(line.size()) - qsizetype(lineLength);
              part.longestChangedLine = std::max(part.longestChangedLine, qsizetype(line.size()));
              if (run && start - runEnd <= JoinGap) {
                  part.text.append(text.sliced(runEnd, start - runEnd));
              } else {
                  if (part.text.capacity() == 0) // room enough to be seldom grown, so seldom copied
                      part.text.reserve(end - start + (end - begin) / 8);
                  run = &part.runs.emplace_back();
                  run->from = start;
                  run->textStart = part.text.size();
              }
              part.text.append(line.data(), qsizetype(line.size()));
              runEnd = start + qsizetype(lineLength);
              run->count = runEnd - run->from;
              run->textLength = part.text.size() - run->textStart;
          };
    const std::size_t budgetBefore = budget.left();
    const engine::TextReplaceResult result
        = engine::ReplaceInText(std::string_view(text.data() + begin, std::size_t(end - begin)), search,
            replacement, budget, lineChanged, &progress.cancelFlag(), &progress.doneCounter());
    part.changedLines = result.changedLines;
    part.budgetSpent = budgetBefore - budget.left();
    part.stopped = result.stopped;
    return part;
}

// Where the second part starts: after the first line break from the middle on.
qsizetype secondPartStart(QByteArrayView text)
{
    if (text.size() < TwoPartsFrom || QThread::idealThreadCount() < 2)
        return text.size();
    const qsizetype lineBreak = text.indexOf('\n', text.size() / 2);
    return lineBreak < 0 ? text.size() : lineBreak + 1;
}

void add(ReplacePlan& plan, PartPlan&& part)
{
    plan.changedLines += part.changedLines;
    plan.sizeAfter += part.growth;
    plan.longestChangedLine = std::max(plan.longestChangedLine, part.longestChangedLine);
    for (const PartPlan::Run& run : part.runs)
        plan.runs.push_back(
            {run.from, run.count, QByteArrayView(part.text).sliced(run.textStart, run.textLength)});
    plan.texts.push_back(std::move(part.text)); // moved, its bytes stay where the views point
}

} // namespace

ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress)
{
    const engine::CascadeBudget budget = engine::CascadeBudget::forText(std::size_t(text.size()));
    const qsizetype cut = secondPartStart(text);
    PartPlan second;
    std::optional<WorkerThread> helper;
    if (cut < text.size())
        helper.emplace([&] { second = planPart(text, cut, text.size(), search, replacement, budget, progress); });
    // Should the first part fail, the helper is waited for as it goes out of scope.
    PartPlan first = planPart(text, 0, cut, search, replacement, budget, progress);
    if (helper)
        helper->join(); // what the second part threw, thrown again here
    if (first.stopped || second.stopped)
        return {};
    // The second part had the whole budget; after the first it would have had only what the first left.
    // Lines come out the same unless the two spent more than the whole budget together (which takes rare
    // cascades): then the second part is planned again with what the first left.
    if (first.budgetSpent + second.budgetSpent > budget.left()) {
        engine::CascadeBudget rest = budget;
        rest.spend(first.budgetSpent);
        progress.doneCounter().fetch_sub(std::size_t(text.size() - cut));
        second = planPart(text, cut, text.size(), search, replacement, rest, progress);
        if (second.stopped)
            return {};
    }
    ReplacePlan plan;
    plan.sizeAfter = text.size();
    add(plan, std::move(first));
    add(plan, std::move(second));
    return plan;
}

qsizetype replacedBytes(const ReplacePlan& plan)
{
    return std::accumulate(plan.runs.begin(), plan.runs.end(), qsizetype(0),
        [](qsizetype sum, const ReplacePlan::Run& run) { return sum + run.count; });
}

std::vector<QByteArrayView> partsAfter(QByteArrayView text, const ReplacePlan& plan)
{
    std::vector<QByteArrayView> parts;
    parts.reserve(2 * plan.runs.size() + 1);
    qsizetype at = 0;
    for (const ReplacePlan::Run& run : plan.runs) {
        parts.push_back(text.sliced(at, run.from - at));
        parts.push_back(run.text);
        at = run.from + run.count;
    }
    parts.push_back(text.sliced(at));
    return parts;
}

bool makesNewText(const ReplacePlan& plan, qsizetype textSize)
{
    return !plan.runs.empty() && 2 * replacedBytes(plan) >= textSize;
}
