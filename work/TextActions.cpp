#include "TextActions.h"

#include "AreaLimits.h"
#include "Progress.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Load reads the file in pieces of this size, each handed to the sink as soon as it is checked.
constexpr qsizetype ReadPieceBytes = qsizetype{4} << 20;

// What Load learns of a text a piece at a time: whether it is UTF-8, its line breaks, its longest line.
class PieceChecks {
public:
    void add(QByteArrayView piece)
    {
        if (piece.isEmpty())
            return;
        m_utf8.add(piece);
        const scriptfile::detail::LineScan scan = scriptfile::detail::scanLines(piece);
        addBreaks(piece, scan.breaks);
        addLines(piece, scan);
    }
    // Whether the text can still go in as it stands: UTF-8, line breaks none to convert, no line too
    // long. Once false, the text is not one of those.
    bool asItStands() const
    {
        const qsizetype loneLf = m_breaks.lf - m_breaks.crLf;
        const qsizetype loneCr = m_breaks.cr - m_breaks.crLf - (m_endsInCr ? 1 : 0);
        return m_utf8.validSoFar() && loneCr == 0 && (loneLf == 0 || m_breaks.cr == 0)
            && longestLine() <= arealimits::LongestLine;
    }
    // After the last piece: whether the text goes in as it stands, and then its line breaks.
    std::optional<scriptfile::LineBreaks> lineBreaksAsItStands() const
    {
        if (!m_utf8.valid() || longestLine() > arealimits::LongestLine)
            return std::nullopt;
        if (m_breaks.cr == 0 && m_breaks.lf > 0)
            return scriptfile::LineBreaks::Lf;
        if (scriptfile::detail::breaksAreAll(m_breaks, scriptfile::LineBreaks::CrLf))
            return scriptfile::LineBreaks::CrLf;
        return std::nullopt;
    }
    qsizetype longestLine() const { return std::max(m_longestLine, m_lineSoFar); }
    bool utf8SoFar() const { return m_utf8.validSoFar(); }

private:
    void addBreaks(QByteArrayView piece, const scriptfile::detail::BreakCounts& breaks)
    {
        m_breaks.cr += breaks.cr;
        m_breaks.lf += breaks.lf;
        m_breaks.crLf += breaks.crLf;
        // A CR LF that the end of the last piece cut in two.
        if (m_endsInCr && piece.front() == '\n')
            ++m_breaks.crLf;
        m_endsInCr = piece.back() == '\r';
    }
    // Lines end at CR or LF; the line the last piece ended in goes on into this one.
    void addLines(QByteArrayView piece, const scriptfile::detail::LineScan& scan)
    {
        if (!scan.hasBreak) {
            m_lineSoFar += piece.size();
            return;
        }
        m_longestLine = std::max({m_longestLine, m_lineSoFar + scan.firstLine, scan.longestBetween});
        m_lineSoFar = scan.lastLine;
    }

    scriptfile::detail::Utf8Check m_utf8;
    scriptfile::detail::BreakCounts m_breaks;
    bool m_endsInCr = false;
    qsizetype m_longestLine = 0;
    qsizetype m_lineSoFar = 0;
};

// How the pieces of a file become the text the area holds.
enum class Decoding { AsItStands, FromWindows1252 };

// Load a piece at a time straight into the sink, without a copy of the whole file: of a file that is UTF-8
// (the common case), or of one that is not, read as windows-1252 and made UTF-8 piece by piece (the byte
// to character table needs no state across pieces). Nothing when the text is not such a one (a file that
// is not UTF-8 read as it stands, line breaks to convert, a line too long, larger than the area holds):
// the file is then loaded another way; the sink may then hold part of it. `notUtf8` says whether the
// reason was bytes that are not UTF-8.
std::optional<LoadedText> loadInPieces(
    const QString& path, Decoding decoding, Progress& progress, const TextSink& sink, bool& notUtf8)
{
    LoadedText out;
    if (decoding == Decoding::FromWindows1252)
        out.encoding = scriptfile::Encoding::Windows1252;
    PieceChecks checks;
    bool taking = false; // the sink has every piece so far
    bool asItStands = true;
    bool first = true;
    qint64 read = 0;
    std::vector<char> decoded; // made UTF-8, one piece at a time, in the same memory
    const QString error = scriptfile::readInPieces(
        path, ReadPieceBytes,
        [&](qint64 fileSize) {
            // No more than the area's capacity: larger files are refused before this.
            taking = sink.begin(qsizetype(fileSize));
            return true;
        },
        [&](QByteArrayView piece) {
            read += piece.size();
            if (decoding == Decoding::FromWindows1252) {
                decoded.resize(std::size_t(scriptfile::detail::utf8SizeOfWindows1252(piece)));
                scriptfile::detail::utf8FromWindows1252(piece, decoded.data());
                piece = QByteArrayView(decoded.data(), qsizetype(decoded.size()));
            } else if (std::exchange(first, false) && piece.startsWith(scriptfile::detail::Utf8Bom)) {
                out.encoding = scriptfile::Encoding::Utf8WithBom;
                piece = piece.sliced(scriptfile::detail::Utf8Bom.size());
            }
            checks.add(piece);
            asItStands = checks.asItStands() && out.size + piece.size() <= scriptfile::Capacity;
            if (!asItStands || progress.cancelled())
                return false;
            // Out of memory: the rest is still read, for its size and its longest line.
            if (taking && !sink.append(piece))
                taking = false;
            out.size += piece.size();
            progress.setDone(std::size_t(read));
            return true;
        });
    notUtf8 = !checks.utf8SoFar();
    if (error == QLatin1String(scriptfile::TextTooLarge))
        return std::nullopt; // the load of the whole file refuses it
    if (!error.isEmpty()) {
        out.error = error;
        return out;
    }
    if (!asItStands)
        return std::nullopt;
    if (progress.cancelled())
        return out;
    const std::optional<scriptfile::LineBreaks> lineBreaks = checks.lineBreaksAsItStands();
    if (!lineBreaks)
        return std::nullopt;
    out.lineBreaks = *lineBreaks;
    out.longestLine = checks.longestLine();
    out.made = taking;
    return out;
}

LoadedText loadWhole(const QString& path, Progress& progress, const TextSink& sink)
{
    LoadedText out;
    scriptfile::LoadResult result = scriptfile::load(path);
    if (!result.loaded) {
        out.error = result.error;
        return out;
    }
    const QByteArray& text = result.loaded->text;
    out.encoding = result.loaded->encoding;
    out.lineBreaks = result.loaded->lineBreaks;
    out.size = text.size();
    out.longestLine = arealimits::longestLineOf(text);
    if (arealimits::takes(out.size, out.longestLine))
        out.made = putInPieces(text, sink, progress);
    return out;
}

} // namespace

LoadedText loadText(const QString& path, Progress& progress, const TextSink& sink)
{
    bool notUtf8 = false;
    if (std::optional<LoadedText> loaded = loadInPieces(path, Decoding::AsItStands, progress, sink, notUtf8))
        return std::move(*loaded);
    // What was read so far is dropped before the file is read again.
    if (sink.drop)
        sink.drop();
    if (notUtf8) {
        if (std::optional<LoadedText> loaded
            = loadInPieces(path, Decoding::FromWindows1252, progress, sink, notUtf8))
            return std::move(*loaded);
        if (sink.drop)
            sink.drop();
    }
    return loadWhole(path, progress, sink);
}

ConvertedText convertLineBreaks(
    QByteArrayView text, scriptfile::LineBreaks lineBreaks, Progress& progress, const TextSink& sink)
{
    ConvertedText out;
    const QByteArray converted = scriptfile::withLineBreaks(text, lineBreaks);
    out.size = converted.size();
    out.unchanged = converted == text;
    if (!out.unchanged && arealimits::takes(out.size, 0) && !progress.cancelled())
        out.made = putInPieces(converted, sink, progress);
    return out;
}

SavedText saveText(
    const QString& path, QByteArrayView text, scriptfile::Encoding encoding, Progress& progress)
{
    SavedText out;
    // UTF-8 is written as the text stands, without a copy of it; the other encodings are made first.
    std::optional<QByteArray> encoded;
    if (encoding != scriptfile::Encoding::Utf8)
        encoded = scriptfile::encode(text, encoding);
    out.encodable = encoding == scriptfile::Encoding::Utf8 || encoded.has_value();
    // The point of no return: save() writes the new file beside the old one and renames it into place,
    // and does not stop half-way. From here Cancel is gone.
    if (!out.encodable || !progress.passPointOfNoReturn())
        return out;
    const scriptfile::SaveResult saved = scriptfile::save(path, encoded ? QByteArrayView(*encoded) : text);
    out.error = saved.error;
    out.warning = saved.warning;
    out.written = saved.error.isEmpty();
    return out;
}
