#include "ScriptMaking.h"

#include "AreaLimits.h"
#include "Progress.h"
#include "ScriptEngine.h"
#include "ScriptSaving.h"
#include "WorkerThread.h"

#include <QStringEncoder>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>

namespace {

constexpr std::size_t PieceBytes = std::size_t{4} << 20;
// Pieces written but not yet put in, at most: enough to keep both threads busy.
constexpr std::size_t PiecesAhead = 4;

// Pieces handed from the thread that writes them to the thread that puts them in.
class PieceQueue {
public:
    // Waits while the queue is full. False once the reader has stopped: the piece is dropped.
    bool push(std::string&& piece)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_pieces.size() < PiecesAhead || m_readerStopped; });
        if (m_readerStopped)
            return false;
        m_pieces.push_back(std::move(piece));
        m_notEmpty.notify_one();
        return true;
    }
    // The next piece, or none once the writer has finished and every piece is taken.
    std::optional<std::string> pop()
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return !m_pieces.empty() || m_writerFinished; });
        if (m_pieces.empty())
            return std::nullopt;
        std::string piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_notFull.notify_one();
        return piece;
    }
    void writerFinished()
    {
        const std::lock_guard lock(m_mutex);
        m_writerFinished = true;
        m_notEmpty.notify_all();
    }
    void readerStopped()
    {
        const std::lock_guard lock(m_mutex);
        m_readerStopped = true;
        m_pieces.clear();
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notFull, m_notEmpty;
    std::deque<std::string> m_pieces;
    bool m_writerFinished = false;
    bool m_readerStopped = false;
};

// Thrown inside the writer to end it early.
struct StopWriting { };

} // namespace

Utf8Names utf8Names(const QStringList& names,
    const std::function<void(int, std::size_t, std::span<const std::string_view>)>& withHalf)
{
    Utf8Names out;
    const auto roomFor = [&](qsizetype from, qsizetype to) {
        qsizetype space = 0;
        for (qsizetype i = from; i < to; ++i)
            space += 3 * names[i].size(); // the most UTF-8 takes for UTF-16
        return space;
    };
    // Two halves side by side, each at its own end of one buffer that is reserved and never moved: the
    // views point into it, and the pages that no name reaches are never touched.
    const qsizetype half = names.size() / 2;
    const qsizetype firstRoom = roomFor(0, half);
    out.bytes.reserve(firstRoom + roomFor(half, names.size()));
    out.names.resize(std::size_t(names.size()));
    const auto convert = [&](int which, qsizetype from, qsizetype to, char* at) {
        QStringEncoder utf8(QStringConverter::Utf8);
        for (qsizetype i = from; i < to; ++i) {
            char* const end = utf8.appendToBuffer(at, names[i]);
            out.names[std::size_t(i)] = std::string_view(at, std::size_t(end - at));
            at = end;
        }
        if (withHalf)
            withHalf(which, std::size_t(from),
                std::span<const std::string_view>(out.names).subspan(
                    std::size_t(from), std::size_t(to - from)));
    };
    WorkerThread secondHalf([&] { convert(1, half, names.size(), out.bytes.data() + firstRoom); });
    convert(0, 0, half, out.bytes.data());
    secondHalf.join();
    return out;
}

namespace {

// The names in UTF-8 and what Create needs to know of them before it writes: the size of the script's
// body and the first names that break double quotes. Both are taken on each half of the names as soon as
// it is converted, side by side.
struct SizedNames {
    Utf8Names files;
    std::size_t bodySize = 0;
    std::vector<std::size_t> breakingQuotes;
};

SizedNames sizedNames(const QStringList& names, const BatchSetup& setup, const std::string& lineBreak)
{
    constexpr std::size_t NamesToWarnOf = 5;
    const bool lookForQuoteBreakers = setup.names == engine::NameQuoting::AsTheyAre;
    std::size_t bodySizes[2] = {};
    std::vector<std::size_t> breaking[2];
    SizedNames out;
    out.files = utf8Names(names, [&](int half, std::size_t first, std::span<const std::string_view> part) {
        bodySizes[half]
            = engine::ScriptBodySize(part, setup.body, lineBreak, engine::NativePathStyle, setup.names);
        if (!lookForQuoteBreakers)
            return;
        const bool lfScript = lineBreak == "\n";
        for (const std::size_t i : engine::NamesBreakingDoubleQuotes(part, lfScript, NamesToWarnOf))
            breaking[half].push_back(first + i);
    });
    out.bodySize = bodySizes[0] + bodySizes[1];
    out.breakingQuotes = std::move(breaking[0]);
    for (const std::size_t i : breaking[1])
        if (out.breakingQuotes.size() < NamesToWarnOf)
            out.breakingQuotes.push_back(i);
    return out;
}

} // namespace

QString namesWarning(const MadeScript& made, const QStringList& names)
{
    if (made.namesBreakingQuotes.empty())
        return {};
    QStringList named;
    for (const std::size_t i : made.namesBreakingQuotes)
        named << names[qsizetype(i)];
    return QStringLiteral(
        "These names end or escape a double-quoted string in the script (a \" in any script; $, ` or \\ in "
        "one with LF line breaks):\n%1\nThe script is made with the names as they are. For a shell script, "
        "choose \"quoted for sh\" in \"Names in the body\" on the Structure page.")
        .arg(named.join(u'\n'));
}

std::optional<Refusal> refusalToCreate(const QString& outputName, qsizetype names)
{
    if (std::optional<Refusal> refusal = refusalForName(outputName))
        return refusal;
    if (names == 0)
        return Refusal{Questions::Box::Information, QStringLiteral("No files selected.")};
    return std::nullopt;
}

MadeScript makeScript(
    const QStringList& names, const BatchSetup& setup, Progress& progress, const TextSink& sink)
{
    const std::string outputName = setup.outputName.toStdString();
    const std::string lineBreak = setup.lineBreak();
    MadeScript made;
    bool began = false;
    bool sinkFull = false;
    PieceQueue queue;
    // However the writer ends, the reader is told.
    WorkerThread writer([&] {
        try {
            // The script's size first, to make the new text at its size.
            SizedNames sized = sizedNames(names, setup, lineBreak);
            made.namesBreakingQuotes = std::move(sized.breakingQuotes);
            const std::size_t size
                = engine::ScriptFrameSize(outputName, setup.head, setup.tail, lineBreak)
                + sized.bodySize;
            made.size = qsizetype(std::min<std::size_t>(size, std::size_t(arealimits::Capacity) + 1));
            if (made.size > arealimits::Capacity)
                throw StopWriting();
            if (!sink.begin(made.size)) {
                sinkFull = true;
                throw StopWriting();
            }
            began = true;
            engine::BuildScriptPieces(outputName, sized.files.names, setup.head, setup.body, setup.tail,
                lineBreak, PieceBytes, [&](std::string&& piece) {
                    // Pieces are whole lines, so each line's length is seen within one piece.
                    made.longestLine = std::max(made.longestLine, arealimits::longestLineOf(piece));
                    if (progress.cancelled() || made.longestLine > arealimits::LongestLine
                        || !queue.push(std::move(piece)))
                        throw StopWriting();
                },
                engine::NativePathStyle, setup.names);
        } catch (const StopWriting&) {
        }
    }, [&]() noexcept { queue.writerFinished(); });

    // This thread puts the pieces in; the writer measures them, which takes less time than that. Should
    // this thread fail, the writer is stopped before it is waited for.
    try {
        while (const std::optional<std::string> piece = queue.pop()) {
            if (progress.cancelled() || !sink.append(*piece)) {
                sinkFull = !progress.cancelled();
                queue.readerStopped();
                break;
            }
        }
    } catch (...) {
        queue.readerStopped();
        throw;
    }
    writer.join(); // what the writer threw, thrown again here
    made.made = began && !sinkFull && !progress.cancelled() && made.longestLine <= arealimits::LongestLine;
    return made;
}
