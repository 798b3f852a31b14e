#include "ScriptMaking.h"

#include "AreaLimits.h"
#include "Progress.h"
#include "ScriptEngine.h"
#include "ScriptSaving.h"
#include "WorkerThread.h"

#include <QLocale>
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
// body, the first names that break the body's words or quotes, and for cmd the names it cannot write. All
// are taken on each half of the names as soon as it is converted, side by side.
struct SizedNames {
    Utf8Names files;
    std::size_t bodySize = 0;
    std::vector<std::size_t> breakingQuotes;
    std::vector<std::size_t> unfitForCmd;
};

constexpr std::size_t NamesToWarnOf = 5;

// The first NamesToWarnOf of the two halves' findings, in order.
std::vector<std::size_t> firstOfBoth(std::vector<std::size_t> (&found)[2], std::size_t atMost = NamesToWarnOf)
{
    std::vector<std::size_t> out = std::move(found[0]);
    for (const std::size_t i : found[1])
        if (out.size() < atMost)
            out.push_back(i);
    return out;
}

SizedNames sizedNames(const QStringList& names, const BatchSetup& setup, const std::string& lineBreak)
{
    const bool lookForBreakers = setup.names == engine::NameQuoting::AsTheyAre;
    const bool forCmd = setup.names == engine::NameQuoting::ForCmd;
    const std::optional<engine::ScriptShell> shell = setup.shell();
    std::size_t bodySizes[2] = {};
    std::vector<std::size_t> breaking[2], unfit[2];
    SizedNames out;
    out.files = utf8Names(names, [&](int half, std::size_t first, std::span<const std::string_view> part) {
        bodySizes[half]
            = engine::ScriptBodySize(part, setup.head, setup.body, lineBreak, setup.bodyOptions(1 + first));
        std::vector<std::size_t> found;
        if (forCmd)
            found = engine::NamesUnfitForCmd(part, setup.body, setup.bodyOptions(), part.size());
        else if (lookForBreakers && shell)
            found = engine::NamesBreakingWords(
                part, setup.head, setup.body, setup.bodyOptions(), *shell, NamesToWarnOf);
        else if (lookForBreakers)
            found = engine::NamesBreakingDoubleQuotes(part, false, NamesToWarnOf);
        for (const std::size_t i : found)
            (forCmd ? unfit : breaking)[half].push_back(first + i);
    });
    out.bodySize = bodySizes[0] + bodySizes[1];
    out.breakingQuotes = firstOfBoth(breaking);
    out.unfitForCmd = firstOfBoth(unfit, std::size_t(names.size()));
    if (!out.unfitForCmd.empty()) {
        // Those names are left out: the others are numbered and measured again without them.
        std::vector<std::string_view>& kept = out.files.names;
        std::size_t next = 0, at = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (next < out.unfitForCmd.size() && out.unfitForCmd[next] == i) {
                ++next;
                continue;
            }
            kept[at++] = kept[i];
        }
        kept.resize(at);
        out.bodySize = engine::ScriptBodySize(kept, setup.head, setup.body, lineBreak, setup.bodyOptions());
    }
    return out;
}

} // namespace

QString namesWarning(const MadeScript& made, const QStringList& names)
{
    const auto named = [&](const std::vector<std::size_t>& indexes, std::size_t atMost) {
        QStringList out;
        for (std::size_t k = 0; k < indexes.size() && k < atMost; ++k)
            out << names[qsizetype(indexes[k])];
        return out.join(u'\n');
    };
    QStringList parts;
    if (!made.namesLeftOut.empty()) {
        const std::size_t count = made.namesLeftOut.size();
        parts << QStringLiteral("%1 left out of the script: a name holding \" cannot be written for cmd.\n%2")
                     .arg(count == 1 ? QStringLiteral("1 file was")
                                     : QStringLiteral("%1 files were").arg(QLocale().toString(qulonglong(count))),
                         named(made.namesLeftOut, 5));
    }
    if (!made.namesBreakingQuotes.empty() && made.judgedByShell) {
        parts << QStringLiteral("These names would not reach the command as the one word the body means (a "
                                "blank, a quote or a character the shell reads, where the wildcard stands):\n"
                                "%1\nThe script is made with the names as they are. Choose \"quoted for sh\" or "
                                "\"quoted for cmd\" in \"Names in the body\" on the Structure page.")
                     .arg(named(made.namesBreakingQuotes, 5));
    } else if (!made.namesBreakingQuotes.empty()) {
        parts << QStringLiteral(
            "These names end or escape a double-quoted string in the script (a \" in any script; $, ` or \\ in "
            "one with LF line breaks):\n%1\nThe script is made with the names as they are. For a shell script, "
            "choose \"quoted for sh\" in \"Names in the body\" on the Structure page.")
                     .arg(named(made.namesBreakingQuotes, 5));
    }
    if (!made.bodyWarnings.empty()) {
        QStringList lines;
        for (const engine::BodyWarning& warning : made.bodyWarnings)
            lines << QStringLiteral("line %1: %2").arg(warning.line).arg(QString::fromStdString(warning.why));
        parts << QStringLiteral("The body's quoting cannot be read for sure, so the names may not be quoted "
                                "right there:\n%1")
                     .arg(lines.join(u'\n'));
    }
    return parts.join(QStringLiteral("\n\n"));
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
            made.judgedByShell = setup.shell().has_value();
            made.namesLeftOut = std::move(sized.unfitForCmd);
            if (setup.names == engine::NameQuoting::ForSh)
                made.bodyWarnings = engine::BodyWarnings(setup.head, setup.body, setup.bodyOptions());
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
                setup.bodyOptions());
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
