#include "TextBytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Texts run to a gigabyte, so every conversion is one pass over bytes that skips runs of plain ASCII (or
// of bytes that are not line breaks) eight bytes at a time.

namespace scriptfile {

namespace {

using Byte = unsigned char;

constexpr quint64 EveryByte(Byte b)
{
    return 0x0101010101010101ULL * b;
}

quint64 wordAt(const Byte* p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr bool hasZeroByte(quint64 word)
{
    return ((word - EveryByte(1)) & ~word & EveryByte(0x80)) != 0;
}

// The first byte from `p` in a word that holds a byte of 0x80 or more; at most 7 bytes before `end`.
const Byte* skipAscii(const Byte* p, const Byte* end)
{
    while (end - p >= 8 && (wordAt(p) & EveryByte(0x80)) == 0)
        p += 8;
    return p;
}

// The first CR or LF from `p`, or `end`.
const Byte* nextBreak(const Byte* p, const Byte* end)
{
    while (end - p >= 8) {
        const quint64 word = wordAt(p);
        if (hasZeroByte(word ^ EveryByte('\r')) || hasZeroByte(word ^ EveryByte('\n')))
            break;
        p += 8;
    }
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Writes `bytes` to `to` and returns the end of what it wrote: the runs that `skip` passes over as they
// are, and from each byte it stops at, what `convert` writes. `convert` returns where the run goes on, or
// nothing for a byte it cannot convert, and then so does this.
template <typename Skip, typename Convert>
char* convertBytes(QByteArrayView bytes, char* to, Skip skip, Convert convert)
{
    auto p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    while (p < end) {
        const Byte* run = p;
        p = skip(p, end);
        std::memcpy(to, run, std::size_t(p - run));
        to += p - run;
        if (p == end)
            break;
        p = convert(p, end, to);
        if (!p)
            return nullptr;
    }
    return to;
}

// The size of the well-formed UTF-8 sequence that starts at `p` (a byte of 0x80 or more), or 0 when it is
// not one: overlong forms, surrogates, code points past U+10FFFF and cut sequences are not.
int sequenceSize(const Byte* p, const Byte* end)
{
    const Byte lead = *p;
    int size = 0;
    Byte low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < size || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < size; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return size;
}

// The size of the sequence a lead byte starts, or 0 for a byte that starts none.
int leadSize(Byte lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The code point of a well-formed sequence of `size` bytes.
char32_t codePoint(const Byte* p, int size)
{
    switch (size) {
    case 1: return p[0];
    case 2: return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
            | (p[3] & 0x3F);
    }
}

bool isValidUtf8(QByteArrayView bytes)
{
    auto p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    while ((p = skipAscii(p, end)) < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int size = sequenceSize(p, end);
        if (size == 0)
            return false;
        p += size;
    }
    return true;
}

// windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep their C1 control code
// points, so that every byte reads and writes back as itself.
constexpr std::array<char16_t, 32> Windows1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
    0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
    0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Utf8Char {
    std::array<char, 3> bytes{};
    int size = 0;
};

constexpr Utf8Char utf8Of(char16_t c)
{
    if (c < 0x80)
        return {{char(c)}, 1};
    if (c < 0x800)
        return {{char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))}, 2};
    return {{char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))}, 3};
}

constexpr std::array<Utf8Char, 256> Windows1252AsUtf8 = [] {
    std::array<Utf8Char, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = utf8Of(byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char16_t(byte));
    return table;
}();

std::optional<char> windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < Windows1252High.size(); ++i)
        if (Windows1252High[i] == c)
            return char(0x80 + i);
    return std::nullopt;
}

std::optional<QByteArray> windows1252FromUtf8(QByteArrayView text)
{
    QByteArray bytes = detail::newBuffer(text.size());
    const char* end
        = convertBytes(text, bytes.data(), skipAscii, [](const Byte* p, const Byte* end, char*& to) {
              const int size = *p < 0x80 ? 1 : sequenceSize(p, end);
              const std::optional<char> byte = size ? windows1252Byte(codePoint(p, size)) : std::nullopt;
              if (!byte)
                  return static_cast<const Byte*>(nullptr);
              *to++ = *byte;
              return p + size;
          });
    if (!end)
        return std::nullopt;
    bytes.truncate(end - bytes.data());
    return bytes;
}

} // namespace

namespace detail {

int utf8SequenceSize(QByteArrayView bytes)
{
    auto p = reinterpret_cast<const Byte*>(bytes.data());
    return bytes.isEmpty() ? 0 : sequenceSize(p, p + bytes.size());
}

QByteArray newBuffer(qsizetype size)
{
    return QByteArray(size, Qt::Uninitialized);
}

QByteArray copyOf(QByteArrayView bytes)
{
    QByteArray copy = newBuffer(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(copy.data(), bytes.data(), std::size_t(bytes.size()));
    return copy;
}

Encoding encodingOf(QByteArrayView fileBytes)
{
    if (fileBytes.startsWith(Utf8Bom) && isValidUtf8(fileBytes.sliced(Utf8Bom.size())))
        return Encoding::Utf8WithBom;
    return isValidUtf8(fileBytes) ? Encoding::Utf8 : Encoding::Windows1252;
}

void Utf8Check::add(QByteArrayView piece)
{
    if (!m_valid)
        return;
    auto p = reinterpret_cast<const Byte*>(piece.data());
    const Byte* end = p + piece.size();
    if (m_cutSize > 0) {
        const int size = leadSize(m_cut[0]);
        const int more = int(std::min<qsizetype>(size - m_cutSize, end - p));
        std::memcpy(m_cut + m_cutSize, p, std::size_t(more));
        m_cutSize += more;
        p += more;
        if (m_cutSize < size)
            return;
        m_cutSize = 0;
        if (sequenceSize(m_cut, m_cut + size) != size) {
            m_valid = false;
            return;
        }
    }
    while ((p = skipAscii(p, end)) < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int size = sequenceSize(p, end);
        if (size > 0) {
            p += size;
            continue;
        }
        // A sequence that the end of the piece cuts is checked whole with the next piece.
        if (const int whole = leadSize(*p); whole > 0 && end - p < whole) {
            m_cutSize = int(end - p);
            std::memcpy(m_cut, p, std::size_t(m_cutSize));
            return;
        }
        m_valid = false;
        return;
    }
}

qsizetype utf8SizeOfWindows1252(QByteArrayView bytes)
{
    qsizetype size = bytes.size();
    auto p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    while ((p = skipAscii(p, end)) < end)
        size += Windows1252AsUtf8[*p++].size - 1;
    return size;
}

QByteArray utf8FromWindows1252(QByteArrayView bytes, qsizetype utf8Size)
{
    QByteArray text = newBuffer(utf8Size);
    utf8FromWindows1252(bytes, text.data());
    return text;
}

void utf8FromWindows1252(QByteArrayView bytes, char* to)
{
    convertBytes(bytes, to, skipAscii, [](const Byte* p, const Byte*, char*& out) {
        const Utf8Char& c = Windows1252AsUtf8[*p];
        out = std::copy_n(c.bytes.data(), c.size, out);
        return p + 1;
    });
}

BreakCounts countBreaks(QByteArrayView text)
{
    return scanLines(text).breaks;
}

namespace {

// Which of up to 64 bytes are LF and which are CR, a bit for each byte, the first byte the lowest bit.
struct BreakMasks {
    quint64 lf = 0;
    quint64 cr = 0;
};

BreakMasks masksOf(const Byte* p, qsizetype count)
{
    BreakMasks masks;
    for (qsizetype i = 0; i < count; ++i) {
        masks.lf |= quint64(p[i] == '\n') << i;
        masks.cr |= quint64(p[i] == '\r') << i;
    }
    return masks;
}

BreakMasks masksOf64(const Byte* p)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    BreakMasks masks;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        masks.lf |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * i);
        masks.cr |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))) << (16 * i);
    }
    return masks;
#else
    return masksOf(p, 64);
#endif
}

// The bits set. Where the processor has no instruction for it (x86-64 before POPCNT), inline rather than
// the C++ library's call.
int bitCount(quint64 bits)
{
#if defined(__POPCNT__) || !defined(__x86_64__)
    return std::popcount(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((bits * 0x0101010101010101ULL) >> 56);
#endif
}

// Takes the text 64 bytes at a time: the counts from the masks, the lines from where their breaks are.
class LineScanner {
public:
    void add(qsizetype at, BreakMasks masks)
    {
        m_scan.breaks.lf += bitCount(masks.lf);
        m_scan.breaks.cr += bitCount(masks.cr);
        m_scan.breaks.crLf += bitCount(masks.cr & (masks.lf >> 1)) + qsizetype(m_lastWasCr & masks.lf);
        m_lastWasCr = masks.cr >> 63;
        quint64 breaks = masks.lf | masks.cr;
        if (breaks == 0)
            return;
        breakAt(at + std::countr_zero(breaks));
        // The lines inside these 64 bytes are shorter than 64: they matter only while no line is as long.
        for (breaks &= breaks - 1; breaks != 0 && m_scan.longestBetween < 64; breaks &= breaks - 1)
            breakAt(at + std::countr_zero(breaks));
        m_lastBreak = at + 63 - std::countl_zero(masks.lf | masks.cr);
    }

    LineScan end(qsizetype size)
    {
        m_scan.hasBreak = m_lastBreak >= 0;
        if (m_scan.hasBreak)
            m_scan.lastLine = size - m_lastBreak - 1;
        else
            m_scan.firstLine = size;
        return m_scan;
    }

private:
    void breakAt(qsizetype at)
    {
        if (m_lastBreak < 0)
            m_scan.firstLine = at;
        else
            m_scan.longestBetween = std::max(m_scan.longestBetween, at - m_lastBreak - 1);
        m_lastBreak = at;
    }

    LineScan m_scan;
    qsizetype m_lastBreak = -1;
    quint64 m_lastWasCr = 0;
};

} // namespace

LineScan scanLines(QByteArrayView text)
{
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    LineScanner scanner;
    qsizetype at = 0;
    for (; text.size() - at >= 64; at += 64)
        scanner.add(at, masksOf64(p + at));
    if (at < text.size())
        scanner.add(at, masksOf(p + at, text.size() - at));
    return scanner.end(text.size());
}

bool breaksAreAll(const BreakCounts& breaks, LineBreaks style)
{
    if (style == LineBreaks::Lf)
        return breaks.cr == 0;
    return breaks.cr == breaks.crLf && breaks.lf == breaks.crLf;
}

qsizetype sizeWithLineBreaks(qsizetype size, const BreakCounts& breaks, LineBreaks style)
{
    if (style == LineBreaks::Lf)
        return size - breaks.crLf;
    return size + (breaks.cr - breaks.crLf) + (breaks.lf - breaks.crLf);
}

QByteArray convertLineBreaks(QByteArrayView text, qsizetype newSize, LineBreaks style)
{
    QByteArray converted = newBuffer(newSize);
    convertBytes(text, converted.data(), nextBreak, [style](const Byte* p, const Byte* end, char*& to) {
        if (style == LineBreaks::CrLf)
            *to++ = '\r';
        *to++ = '\n';
        return p + (*p == '\r' && end - p > 1 && p[1] == '\n' ? 2 : 1);
    });
    return converted;
}

} // namespace detail

std::optional<QByteArray> encode(QByteArrayView utf8Text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return detail::copyOf(utf8Text);
    case Encoding::Utf8WithBom: {
        QByteArray bytes = detail::newBuffer(detail::Utf8Bom.size() + utf8Text.size());
        std::memcpy(bytes.data(), detail::Utf8Bom.data(), std::size_t(detail::Utf8Bom.size()));
        if (!utf8Text.isEmpty())
            std::memcpy(bytes.data() + detail::Utf8Bom.size(), utf8Text.data(), std::size_t(utf8Text.size()));
        return bytes;
    }
    case Encoding::Windows1252: break;
    }
    return windows1252FromUtf8(utf8Text);
}

LineBreaks lineBreaksOf(QByteArrayView text)
{
    return !text.contains('\r') && text.contains('\n') ? LineBreaks::Lf : LineBreaks::CrLf;
}

QByteArray withLineBreaks(QByteArrayView text, LineBreaks style)
{
    const detail::BreakCounts breaks = detail::countBreaks(text);
    if (detail::breaksAreAll(breaks, style))
        return detail::copyOf(text);
    return detail::convertLineBreaks(text, detail::sizeWithLineBreaks(text.size(), breaks, style), style);
}

} // namespace scriptfile
