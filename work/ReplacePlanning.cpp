#include "ReplacePlanning.h"

#include "Progress.h"
#include "ScriptEngine.h"
#include "WorkerThread.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

#include <sys/mman.h>

namespace {

// Changed lines closer than this are put in as one run: fewer edits, a little unchanged text carried.
constexpr qsizetype JoinGap = 64 * 1024;
// A text at least this long is planned in two parts side by side.
constexpr qsizetype TwoPartsFrom = qsizetype{1} << 20;
// The text after a plan is written in pieces of at most this size.
constexpr qsizetype WrittenPieceBytes = qsizetype{16} << 20;
// A plan that makes a new text has it written in segments of about this size, on two threads.
constexpr qsizetype SegmentBytes = qsizetype{4} << 20;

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
    qsizetype runsEnd = 0; // where the last run's original bytes end
    qsizetype replaced = 0; // the bytes the runs give way to
    std::size_t changedLines = 0;
    qsizetype growth = 0; // bytes the runs add (negative when they take away)
    qsizetype longestChangedLine = 0;
    std::size_t budgetSpent = 0;
    bool stopped = false;
};

// What the two parts share while they plan.
struct SharedPlanning {
    explicit SharedPlanning(qsizetype textSize) : textSize(textSize) { }

    // Counts bytes more that the runs give way to. Once they are most of the text, the plan makes a new
    // text: from then on the parts keep no runs.
    void addReplaced(qsizetype bytes)
    {
        const qsizetype now = replaced.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (replacesMostOf(now, textSize))
            newText.store(true, std::memory_order_relaxed);
    }
    bool makesNewText() const { return newText.load(std::memory_order_relaxed); }

    const qsizetype textSize;
    std::atomic<qsizetype> replaced{0};
    std::atomic<bool> newText{false};
    std::atomic<bool> failed{false}; // a part failed: the other stops too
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

// Puts the changed line `line`, which takes the place of `lineLength` bytes at `start`, into the part's
// runs: into the last run when it is close enough, else as a new one. Returns how many bytes more the runs
// give way to.
qsizetype addToRuns(PartPlan& part, QByteArrayView text, qsizetype start, qsizetype lineLength,
    const std::string& line, qsizetype partBegin, qsizetype partEnd)
{
    qsizetype replacedMore = lineLength;
    if (!part.runs.empty() && start - part.runsEnd <= JoinGap) {
        part.text.append(text.sliced(part.runsEnd, start - part.runsEnd));
        replacedMore += start - part.runsEnd;
    } else {
        // Room for the rest of the part at once, enough to be seldom grown, so seldom copied; when there is
        // not, the plan fails here, once.
        if (part.text.capacity() == 0)
            part.text.reserve(partEnd - start + (partEnd - partBegin) / 8);
        part.runs.push_back({start, 0, part.text.size(), 0});
    }
    part.text.append(line.data(), qsizetype(line.size()));
    part.runsEnd = start + lineLength;
    PartPlan::Run& run = part.runs.back();
    run.count = part.runsEnd - run.from;
    run.textLength = part.text.size() - run.textStart;
    return replacedMore;
}

void dropRuns(PartPlan& part)
{
    part.runs = {};
    part.text = QByteArray();
}

// Plans text[begin, end), which starts a line and ends after a line break or at the end of the text. Stops
// at the next changed line once the other part failed; marks it when it fails itself.
PartPlan planLines(QByteArrayView text, qsizetype begin, qsizetype end, std::string_view search,
    std::string_view replacement, engine::CascadeBudget budget, Progress& progress, SharedPlanning& shared)
{
    needRoomForLines();
    PartPlan part;
    const auto lineChanged
        = [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
              if (shared.failed.load(std::memory_order_relaxed))
                  throw OtherPartFailed();
              part.growth += qsizetype(line.size()) - qsizetype(lineLength);
              part.longestChangedLine = std::max(part.longestChangedLine, qsizetype(line.size()));
              if (shared.makesNewText()) {
                  if (!part.runs.empty())
                      dropRuns(part);
                  return;
              }
              const qsizetype replacedMore = addToRuns(
                  part, text, begin + qsizetype(lineStart), qsizetype(lineLength), line, begin, end);
              part.replaced += replacedMore;
              shared.addReplaced(replacedMore);
          };
    const std::size_t budgetBefore = budget.left();
    const engine::TextReplaceResult result
        = engine::ReplaceInText(std::string_view(text.data() + begin, std::size_t(end - begin)), search,
            replacement, budget, lineChanged, &progress.cancelFlag(), &progress.doneCounter());
    part.changedLines = result.changedLines;
    part.budgetSpent = budgetBefore - budget.left();
    part.stopped = result.stopped;
    if (shared.makesNewText())
        dropRuns(part);
    return part;
}

// The part's plan, or a stopped one when the other part failed first. What fails here (std::bad_alloc
// above all) is passed on, and the other part stops at its next changed line.
PartPlan planPart(QByteArrayView text, qsizetype begin, qsizetype end, std::string_view search,
    std::string_view replacement, engine::CascadeBudget budget, Progress& progress, SharedPlanning& shared)
{
    try {
        return planLines(text, begin, end, search, replacement, budget, progress, shared);
    } catch (const OtherPartFailed&) {
        PartPlan stopped;
        stopped.stopped = true;
        return stopped;
    } catch (...) {
        shared.failed.store(true, std::memory_order_relaxed);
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

// Adds what the part changes to the plan, and its runs when the plan keeps them.
void add(ReplacePlan& plan, PartPlan&& part)
{
    plan.changedLines += part.changedLines;
    plan.sizeAfter += part.growth;
    plan.longestChangedLine = std::max(plan.longestChangedLine, part.longestChangedLine);
    if (plan.makesNewText)
        return;
    for (const PartPlan::Run& run : part.runs)
        plan.runs.push_back(
            {run.from, run.count, QByteArrayView(part.text).sliced(run.textStart, run.textLength)});
    plan.texts.push_back(std::move(part.text)); // moved, its bytes stay where the views point
}

// Bytes in memory taken from the system directly, for the buffers of a few megabytes that writing the
// text after Replace fills again and again. Through malloc, one such block freed would raise its threshold
// for mapping blocks alone to that size, and from then on blocks of that size would stay in its arenas
// when freed: the process would keep tens of megabytes more after every Replace.
class MappedBytes {
public:
    explicit MappedBytes(qsizetype capacity) { grow(capacity); }
    ~MappedBytes()
    {
        if (m_data)
            ::munmap(m_data, std::size_t(m_capacity));
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    void add(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return; // its data may be null, which memcpy may not be given
        if (m_size + bytes.size() > m_capacity)
            grow(std::max(m_size + bytes.size(), m_capacity + m_capacity / 2));
        std::memcpy(m_data + m_size, bytes.data(), std::size_t(bytes.size()));
        m_size += bytes.size();
    }
    void clear() { m_size = 0; }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView bytes() const { return {m_data, m_size}; }
    void swap(MappedBytes& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow(qsizetype capacity)
    {
        void* const data = m_data
            ? ::mremap(m_data, std::size_t(m_capacity), std::size_t(capacity), MREMAP_MAYMOVE)
            : ::mmap(
                nullptr, std::size_t(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<char*>(data);
        m_capacity = capacity;
    }

    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// Thrown to stop writing when the receiver of the pieces answers false.
struct WritingStopped { };

// Hands a text on in pieces as it is put together: short stretches gathered into pieces of about
// GatheredBytes, long ones passed on as they are, in slices of at most WrittenPieceBytes.
class PieceWriter {
public:
    explicit PieceWriter(const std::function<bool(QByteArrayView)>& write) : m_write(write) { }

    void add(QByteArrayView bytes)
    {
        if (m_gathered.bytes().size() + bytes.size() > GatheredBytes)
            flush();
        if (bytes.size() < GatheredBytes) {
            m_gathered.add(bytes);
            return;
        }
        for (qsizetype at = 0; at < bytes.size(); at += WrittenPieceBytes)
            pass(bytes.sliced(at, std::min(WrittenPieceBytes, bytes.size() - at)));
    }

    void flush()
    {
        if (!m_gathered.isEmpty())
            pass(m_gathered.bytes());
        m_gathered.clear();
    }

private:
    static constexpr qsizetype GatheredBytes = qsizetype{1} << 20;

    void pass(QByteArrayView piece)
    {
        if (!m_write(piece))
            throw WritingStopped();
    }

    const std::function<bool(QByteArrayView)>& m_write;
    MappedBytes m_gathered{GatheredBytes};
};

// The text after a plan that keeps its runs: the unchanged stretches of `text` and the runs' texts, in
// order.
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

// Writes the parts of a plan that keeps its runs; the second half of `progress` follows the bytes written.
void writeParts(QByteArrayView text, const ReplacePlan& plan, Progress& progress, PieceWriter& out)
{
    qsizetype written = 0;
    for (const QByteArrayView part : partsAfter(text, plan)) {
        for (qsizetype at = 0; at < part.size(); at += WrittenPieceBytes) {
            const QByteArrayView piece = part.sliced(at, std::min(WrittenPieceBytes, part.size() - at));
            out.add(piece);
            written += piece.size();
            progress.setDone(std::size_t(text.size())
                + std::size_t(double(written) / double(plan.sizeAfter) * double(text.size())));
            if (progress.cancelled())
                throw WritingStopped();
        }
    }
}

// Writes text[begin, end) as a pass of Replace over it with `budget` leaves it, to `out` (anything with
// add(QByteArrayView)); `progress` hears of the bytes looked at. False when it was cancelled.
template <typename Out>
bool writeReplacedAgain(QByteArrayView text, qsizetype begin, qsizetype end, const ReplacePlan& plan,
    engine::CascadeBudget budget, Progress& progress, Out& out)
{
    const QByteArrayView segment = text.sliced(begin, end - begin);
    qsizetype unchangedFrom = 0;
    const auto lineChanged
        = [&](std::size_t, std::size_t lineStart, std::size_t lineLength, std::string&& line) {
              out.add(segment.sliced(unchangedFrom, qsizetype(lineStart) - unchangedFrom));
              out.add(QByteArrayView(line.data(), qsizetype(line.size())));
              unchangedFrom = qsizetype(lineStart + lineLength);
          };
    const engine::TextReplaceResult result
        = engine::ReplaceInText(std::string_view(segment.data(), std::size_t(segment.size())), plan.search,
            plan.replacement, budget, lineChanged, &progress.cancelFlag(), &progress.doneCounter());
    if (result.stopped)
        return false;
    out.add(segment.sliced(unchangedFrom));
    return true;
}

// Where the text is cut into segments of about SegmentBytes, at line ends: the start of each, and the
// text's end.
std::vector<qsizetype> segmentCuts(QByteArrayView text)
{
    std::vector<qsizetype> cuts{0};
    while (cuts.back() < text.size()) {
        const qsizetype lineBreak
            = text.size() - cuts.back() > SegmentBytes ? text.indexOf('\n', cuts.back() + SegmentBytes) : -1;
        cuts.push_back(lineBreak < 0 ? text.size() : lineBreak + 1);
    }
    return cuts;
}

// Segments of the text after Replace that a helper thread writes, handed one at a time to the thread that
// writes the whole text, which passes them on in order. The two take turns with two buffers: the helper
// writes a segment into one while the writer passes on the one before from the other.
class SegmentHandover {
public:
    // The helper's: waits until the segment before was passed on, then hands over `segment` and gets back
    // the buffer that held the one before. False when the writer stopped.
    bool put(MappedBytes& segment)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_full || m_closed; });
        if (m_closed)
            return false;
        m_handed.swap(segment);
        segment.clear();
        m_full = true;
        m_changed.notify_all();
        return true;
    }

    // The writer's: the next segment, which stays its own until passedOn(); none when the helper ended
    // without it.
    const MappedBytes* take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_full || m_closed; });
        return m_full ? &m_handed : nullptr;
    }
    void passedOn()
    {
        const std::lock_guard lock(m_mutex);
        m_full = false;
        m_changed.notify_all();
    }

    // Either side's, as it ends: no segment is put or waited for any more.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    MappedBytes m_handed{SegmentBytes + SegmentBytes / 8};
    bool m_full = false;
    bool m_closed = false;
};

// Writes the text after a plan that makes a new text, segment by segment, on two threads: this one writes
// every other segment to `out` itself, a helper the segments between into memory that this one then
// passes on. Each segment has a whole budget, which gives the plan's lines when the plan's budget lasted.
bool writeReplacedSideBySide(
    QByteArrayView text, const ReplacePlan& plan, Progress& progress, PieceWriter& out)
{
    const std::vector<qsizetype> cuts = segmentCuts(text);
    const engine::CascadeBudget budget = engine::CascadeBudget::forText(std::size_t(text.size()));
    SegmentHandover handover;
    WorkerThread helper(
        [&] {
            MappedBytes segment(SegmentBytes + SegmentBytes / 8);
            for (std::size_t i = 1; i + 1 < cuts.size(); i += 2) {
                if (!writeReplacedAgain(text, cuts[i], cuts[i + 1], plan, budget, progress, segment)
                    || !handover.put(segment))
                    return;
            }
        },
        [&] { handover.close(); });
    // However this thread leaves, the helper stops at its next segment, and is waited for.
    const auto stopHelper = qScopeGuard([&] { handover.close(); });
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (i % 2 == 0) {
            if (!writeReplacedAgain(text, cuts[i], cuts[i + 1], plan, budget, progress, out))
                return false;
            continue;
        }
        const MappedBytes* const segment = handover.take();
        if (!segment) {
            helper.join(); // what the helper threw, thrown again here
            return false; // it was cancelled
        }
        out.add(segment->bytes());
        handover.passedOn();
    }
    helper.join();
    return true;
}

// Writes the text after a plan that makes a new text, replacing in `text` again as one pass does.
bool writeReplacedText(QByteArrayView text, const ReplacePlan& plan, Progress& progress, PieceWriter& out)
{
    if (plan.budgetLasted && QThread::idealThreadCount() >= 2 && text.size() > 2 * SegmentBytes)
        return writeReplacedSideBySide(text, plan, progress, out);
    return writeReplacedAgain(
        text, 0, text.size(), plan, engine::CascadeBudget::forText(std::size_t(text.size())), progress, out);
}

} // namespace

ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress)
{
    const engine::CascadeBudget budget = engine::CascadeBudget::forText(std::size_t(text.size()));
    const qsizetype cut = secondPartStart(text);
    PartPlan second;
    SharedPlanning shared(text.size());
    std::optional<WorkerThread> helper;
    if (cut < text.size())
        helper.emplace([&] {
            second = planPart(text, cut, text.size(), search, replacement, budget, progress, shared);
        });
    // Should the first part fail, the helper stops soon after, and is waited for as it goes out of scope.
    PartPlan first = planPart(text, 0, cut, search, replacement, budget, progress, shared);
    if (helper)
        helper->join(); // what the second part threw, thrown again here
    if (first.stopped || second.stopped)
        return {};
    // The second part had the whole budget; after the first it would have had only what the first left.
    // Lines come out the same unless the two spent more than the whole budget together (which takes rare
    // cascades): then the second part is planned again with what the first left.
    const bool budgetLasted = first.budgetSpent + second.budgetSpent < budget.left();
    if (first.budgetSpent + second.budgetSpent > budget.left()) {
        engine::CascadeBudget rest = budget;
        rest.spend(first.budgetSpent);
        progress.doneCounter().fetch_sub(std::size_t(text.size() - cut));
        shared.replaced.fetch_sub(second.replaced, std::memory_order_relaxed);
        second = planPart(text, cut, text.size(), search, replacement, rest, progress, shared);
        if (second.stopped)
            return {};
    }
    ReplacePlan plan;
    plan.sizeAfter = text.size();
    plan.makesNewText = shared.makesNewText();
    plan.budgetLasted = budgetLasted;
    plan.search = search;
    plan.replacement = replacement;
    plan.runs.reserve(first.runs.size() + second.runs.size());
    add(plan, std::move(first));
    add(plan, std::move(second));
    return plan;
}

bool replacesMostOf(qsizetype replaced, qsizetype textSize)
{
    return replaced > 0 && 2 * replaced >= textSize;
}

qsizetype replacedBytes(const ReplacePlan& plan)
{
    return std::accumulate(plan.runs.begin(), plan.runs.end(), qsizetype(0),
        [](qsizetype sum, const ReplacePlan::Run& run) { return sum + run.count; });
}

bool writeTextAfter(QByteArrayView text, const ReplacePlan& plan, Progress& progress,
    const std::function<bool(QByteArrayView)>& write)
{
    PieceWriter out(write);
    try {
        if (plan.makesNewText) {
            if (!writeReplacedText(text, plan, progress, out))
                return false;
        } else {
            writeParts(text, plan, progress, out);
        }
        out.flush();
    } catch (const WritingStopped&) {
        return false;
    }
    return true;
}
