#include "ReplacePlanning.h"

#include "Progress.h"
#include "ScriptEngine.h"
#include "WorkerThread.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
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

// Thrown inside a part's work when the other part failed: it stops too.
struct OtherPartFailed { };

// Every changed line comes as a string of its own, made and freed on the thread that plans it. When memory
// runs short the C library may find no room for a thread's own arena (it wants 64 MiB of address space):
// it then maps every small block from the system on its own, and tries again for an arena first, so each
// line costs several system calls, most of them failing (a text of millions of lines took most of a minute
// before it failed). A small block as large as a page tells of it; the plan then gives up at once.
void needRoomForLines()
{
    constexpr std::size_t Probe = 64;
    void* const block = std::malloc(Probe);
    if (!block)
        throw std::bad_alloc();
    const bool mappedAlone = ::malloc_usable_size(block) >= 1024;
    std::free(block);
    if (mappedAlone)
        throw std::bad_alloc();
}

// Plans text[begin, end), which starts a line and ends after a line break or at the end of the text. Stops
// at the next changed line once `failed` is set; sets it when it fails itself.
PartPlan planLines(QByteArrayView text, qsizetype begin, qsizetype end, std::string_view search,
    std::string_view replacement, engine::CascadeBudget budget, Progress& progress,
    const std::atomic<bool>& failed)
{
    needRoomForLines();
    PartPlan part;
    PartPlan::Run* run = nullptr;
    qsizetype runEnd = 0; // where the open run's original bytes end
    const auto lineChanged
        = [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
              if (failed.load(std::memory_order_relaxed))
                  throw OtherPartFailed();
              const qsizetype start = begin + qsizetype(lineStart);
              part.growth += qsizetype(line.size()) - qsizetype(lineLength);
              part.longestChangedLine = std::max(part.longestChangedLine, qsizetype(line.size()));
              if (run && start - runEnd <= JoinGap) {
                  part.text.append(text.sliced(runEnd, start - runEnd));
              } else {
                  // Room for the rest of the part at once, enough to be seldom grown, so seldom copied; when
                  // there is not, the plan fails here, once.
                  if (part.text.capacity() == 0)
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

// The part's plan, or a stopped one when the other part failed first. What fails here (std::bad_alloc
// above all) is passed on, and the other part stops at its next changed line.
PartPlan planPart(QByteArrayView text, qsizetype begin, qsizetype end, std::string_view search,
    std::string_view replacement, engine::CascadeBudget budget, Progress& progress, std::atomic<bool>& failed)
{
    try {
        return planLines(text, begin, end, search, replacement, budget, progress, failed);
    } catch (const OtherPartFailed&) {
        PartPlan stopped;
        stopped.stopped = true;
        return stopped;
    } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        throw;
    }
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
    std::atomic<bool> failed{false};
    std::optional<WorkerThread> helper;
    if (cut < text.size())
        helper.emplace(
            [&] { second = planPart(text, cut, text.size(), search, replacement, budget, progress, failed); });
    // Should the first part fail, the helper stops soon after, and is waited for as it goes out of scope.
    PartPlan first = planPart(text, 0, cut, search, replacement, budget, progress, failed);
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
        second = planPart(text, cut, text.size(), search, replacement, rest, progress, failed);
        if (second.stopped)
            return {};
    }
    ReplacePlan plan;
    plan.sizeAfter = text.size();
    plan.runs.reserve(first.runs.size() + second.runs.size());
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
