#include "JsonScanner.h"

#include "TextBytes.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// How deep arrays and objects may nest, as in QJsonDocument: deeper is an error, not a deeper recursion.
constexpr int NestingLimit = 1024;
constexpr qsizetype LongestUtf8Sequence = 4;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isToken(char c)
{
    return c != '\0' && std::strchr("[]{}:,\"", c) != nullptr;
}

int hexDigit(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHighHalf(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowHalf(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point as UTF-8; half of a UTF-16 pair takes the three bytes its number would.
void appendCodePoint(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | c >> 6);
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | c >> 12);
        text += char(0x80 | (c >> 6 & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | c >> 18);
        text += char(0x80 | (c >> 12 & 0x3F));
        text += char(0x80 | (c >> 6 & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

// The number when it is whole and fits 64 bits, as QJsonValue::toInteger() takes a double.
std::optional<qint64> wholeNumberOf(double value)
{
    constexpr double TwoTo63 = 9223372036854775808.0;
    if (value >= -TwoTo63 && value < TwoTo63 && std::trunc(value) == value)
        return qint64(value);
    return std::nullopt;
}

} // namespace

JsonScanner::JsonScanner(QByteArrayView json) : m_data(json.data()), m_size(json.size()) { }

JsonScanner::JsonScanner(Source source, qsizetype pieceBytes)
    : m_source(std::move(source)),
      m_buffer(new char[std::size_t(std::max<qsizetype>(pieceBytes, 64))]),
      m_capacity(std::max<qsizetype>(pieceBytes, 64)),
      m_sourceEnded(false),
      m_data(m_buffer.get())
{
}

JsonScanner::~JsonScanner() = default;

QJsonParseError JsonScanner::error() const
{
    QJsonParseError error;
    error.error = m_error;
    error.offset = int(m_errorAt);
    return error;
}

bool JsonScanner::ensure(qsizetype count)
{
    if (atHand() >= count)
        return true;
    if (m_sourceEnded)
        return false;
    // What is left of the piece moves to the front of the buffer, and the next piece follows it.
    const qsizetype rest = atHand();
    std::memmove(m_buffer.get(), here(), std::size_t(rest));
    m_passed += m_at;
    m_at = 0;
    m_size = rest;
    while (m_size < count && !m_sourceEnded) {
        const qsizetype got = m_source(m_buffer.get() + m_size, m_capacity - m_size);
        if (got <= 0)
            m_sourceEnded = true;
        else
            m_size += got;
    }
    return atHand() >= count;
}

bool JsonScanner::fail(QJsonParseError::ParseError error, qint64 at)
{
    if (!failed()) {
        m_error = error;
        m_errorAt = at;
    }
    return false;
}

bool JsonScanner::eatSpace()
{
    while (ensure(1)) {
        const char* p = here();
        const char* end = m_data + m_size;
        while (p < end && isBlank(*p))
            ++p;
        m_at = p - m_data;
        if (p < end)
            return true;
    }
    return false;
}

// The next byte after blanks, taken, when it is one of JSON's marks; 0 for any other byte (also taken) and
// at the end.
char JsonScanner::nextToken()
{
    if (!eatSpace())
        return 0;
    const char token = m_data[m_at++];
    return isToken(token) ? token : 0;
}

JsonScanner::Kind JsonScanner::beginDocument()
{
    // QJsonDocument passes over a byte-order mark only when something follows it.
    const QByteArrayView bom = scriptfile::detail::Utf8Bom;
    if (ensure(bom.size() + 1) && QByteArrayView(here(), bom.size()) == bom)
        m_at += bom.size();
    const char token = nextToken();
    if (token == '[')
        return enter(Kind::Array);
    if (token == '{')
        return enter(Kind::Object);
    fail(QJsonParseError::IllegalValue);
    return Kind::None;
}

void JsonScanner::endDocument()
{
    if (!failed() && eatSpace())
        fail(QJsonParseError::GarbageAtEnd);
}

JsonScanner::Kind JsonScanner::enter(Kind container)
{
    if (++m_depth > NestingLimit) {
        fail(QJsonParseError::DeepNesting);
        return Kind::None;
    }
    m_entered = true;
    return container;
}

bool JsonScanner::leave()
{
    --m_depth;
    return false;
}

JsonScanner::Kind JsonScanner::beginValue()
{
    if (failed())
        return Kind::None;
    if (!ensure(1)) {
        fail(QJsonParseError::IllegalValue);
        return Kind::None;
    }
    const char first = *here();
    if (first == '\0' || !std::strchr("ntf\"[{,]}", first))
        return number(); // anything else reads as a number, if it is one
    ++m_at;
    switch (first) {
    case 'n': return literal("ull");
    case 't': return literal("rue");
    case 'f': return literal("alse");
    case '"': return Kind::String;
    case '[': return enter(Kind::Array);
    case '{': return enter(Kind::Object);
    case ',': fail(QJsonParseError::IllegalValue); break; // no value after a colon
    default: fail(QJsonParseError::MissingObject); break; // a closing bracket
    }
    return Kind::None;
}

JsonScanner::Kind JsonScanner::literal(const char* rest)
{
    const auto size = qsizetype(std::strlen(rest));
    // QJsonDocument wants a byte after the literal too: no document ends in one.
    if (!ensure(size + 1)) {
        fail(QJsonParseError::IllegalValue);
        return Kind::None;
    }
    for (qsizetype i = 0; i < size; ++i) {
        if (m_data[m_at++] != rest[i]) {
            fail(QJsonParseError::IllegalValue);
            return Kind::None;
        }
    }
    return Kind::Literal;
}

// A number as QJsonDocument reads it: its bytes as far as they look like one, then converted by Qt.
JsonScanner::Kind JsonScanner::number()
{
    QByteArray text;
    const auto takeIf = [&](auto accepts) {
        if (ensure(1) && accepts(*here())) {
            text += m_data[m_at++];
            return true;
        }
        return false;
    };
    const auto takeDigits = [&] {
        while (takeIf(isDigit)) { }
    };
    takeIf([](char c) { return c == '-'; });
    if (!takeIf([](char c) { return c == '0'; }))
        takeDigits();
    if (takeIf([](char c) { return c == '.'; }))
        takeDigits();
    if (takeIf([](char c) { return c == 'e' || c == 'E'; })) {
        takeIf([](char c) { return c == '-' || c == '+'; });
        takeDigits();
    }
    if (!ensure(1)) {
        fail(QJsonParseError::TerminationByNumber);
        return Kind::None;
    }
    bool ok = false;
    if (const qint64 whole = text.toLongLong(&ok); ok) {
        m_wholeNumber = whole;
        return Kind::Number;
    }
    const double value = text.toDouble(&ok);
    if (!ok) {
        fail(QJsonParseError::IllegalNumber);
        return Kind::None;
    }
    m_wholeNumber = wholeNumberOf(value);
    return Kind::Number;
}

bool JsonScanner::nextElement()
{
    if (failed())
        return false;
    if (std::exchange(m_entered, false)) {
        if (!eatSpace())
            return fail(QJsonParseError::UnterminatedArray);
        if (*here() == ']') {
            ++m_at;
            return leave();
        }
        return true;
    }
    const char token = nextToken();
    if (token == ']')
        return leave();
    if (token != ',')
        return fail(eatSpace() ? QJsonParseError::MissingValueSeparator : QJsonParseError::UnterminatedArray);
    if (!eatSpace())
        return fail(QJsonParseError::UnterminatedArray);
    return true;
}

bool JsonScanner::nextMember(std::string& name)
{
    if (failed())
        return false;
    const bool first = std::exchange(m_entered, false);
    char token = nextToken();
    if (!first) {
        if (token == '}')
            return leave();
        if (token != ',')
            return fail(QJsonParseError::UnterminatedObject);
        token = nextToken();
        if (token == '}')
            return fail(QJsonParseError::MissingObject);
    } else if (token == '}') {
        return leave();
    }
    if (token != '"')
        return fail(QJsonParseError::UnterminatedObject);
    if (!readString(name))
        return false;
    if (nextToken() != ':')
        return fail(QJsonParseError::MissingNameSeparator);
    if (!eatSpace())
        return fail(QJsonParseError::UnterminatedObject);
    return true;
}

void JsonScanner::skip(Kind begun)
{
    switch (begun) {
    case Kind::String: readStringTo(nullptr); break;
    case Kind::Object:
        for (std::string name; nextMember(name);)
            skip(beginValue());
        break;
    case Kind::Array:
        while (nextElement())
            skip(beginValue());
        break;
    default: break;
    }
}

bool JsonScanner::readString(std::string& text)
{
    text.clear();
    return readStringTo(&text);
}

// The string's bytes up to its closing quote, with its escapes decoded; where it is cut, the offset of
// the error is QJsonDocument's.
bool JsonScanner::readStringTo(std::string* text)
{
    if (failed())
        return false;
    m_halfPair = false;
    m_pendingHigh = 0;
    bool sawEscape = false;
    for (;;) {
        if (!ensure(1))
            return fail(QJsonParseError::UnterminatedString, offset() + 1);
        // A run of plain ASCII at once.
        const char* run = here();
        const char* end = m_data + m_size;
        const char* p = run;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (p > run) {
            if (text) {
                endPendingHalf(*text);
                text->append(run, std::size_t(p - run));
            }
            m_at += p - run;
            continue;
        }
        if (*p == '"') {
            ++m_at;
            if (text)
                endPendingHalf(*text);
            // No document ends in a string: QJsonDocument wants a byte after it.
            return ensure(1) || fail(QJsonParseError::UnterminatedString);
        }
        if (*p == '\\') {
            if (!std::exchange(sawEscape, true) && !ensure(2))
                return fail(QJsonParseError::UnterminatedString, offset() + 1);
            if (!readEscape(text))
                return false;
            continue;
        }
        if (!readUtf8(text))
            return false;
    }
}

bool JsonScanner::readEscape(std::string* text)
{
    ++m_at; // the backslash
    if (!ensure(1))
        return fail(QJsonParseError::IllegalEscapeSequence);
    const char escaped = m_data[m_at++];
    char16_t unit = 0;
    switch (escaped) {
    case 'b': unit = u'\b'; break;
    case 'f': unit = u'\f'; break;
    case 'n': unit = u'\n'; break;
    case 'r': unit = u'\r'; break;
    case 't': unit = u'\t'; break;
    case 'u':
        if (!ensure(4))
            return fail(QJsonParseError::IllegalEscapeSequence);
        for (int i = 0; i < 4; ++i, ++m_at) {
            const int digit = hexDigit(*here());
            if (digit < 0)
                return fail(QJsonParseError::IllegalEscapeSequence);
            unit = char16_t(unit << 4 | digit);
        }
        break;
    default:
        // '"', '\\' and '/', and, as leniently as QJsonDocument, any other byte: the character of its number.
        unit = static_cast<unsigned char>(escaped);
    }
    if (text)
        appendUnit(*text, unit);
    return true;
}

bool JsonScanner::readUtf8(std::string* text)
{
    ensure(LongestUtf8Sequence); // as much of it as there is
    const int size = scriptfile::detail::utf8SequenceSize(
        QByteArrayView(here(), std::min(LongestUtf8Sequence, atHand())));
    if (size == 0)
        return fail(QJsonParseError::IllegalUTF8String);
    if (text) {
        endPendingHalf(*text);
        text->append(here(), std::size_t(size));
    }
    m_at += size;
    return true;
}

// A UTF-16 unit of an escape: the second half of a pair completes the first one, held until then.
void JsonScanner::appendUnit(std::string& text, char16_t unit)
{
    if (isLowHalf(unit) && m_pendingHigh != 0) {
        appendCodePoint(text, 0x10000 + (char32_t(m_pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
        m_pendingHigh = 0;
        return;
    }
    endPendingHalf(text);
    if (isHighHalf(unit)) {
        m_pendingHigh = unit;
        return;
    }
    m_halfPair = m_halfPair || isLowHalf(unit);
    appendCodePoint(text, unit);
}

void JsonScanner::endPendingHalf(std::string& text)
{
    if (m_pendingHigh == 0)
        return;
    appendCodePoint(text, m_pendingHigh);
    m_pendingHigh = 0;
    m_halfPair = true;
}
