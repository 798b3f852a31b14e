#pragma once

// JSON read as it comes, without a document: a pull reader for code that takes the values it wants
// straight into its own structures and passes over the rest, so that a large text is never held twice.
// It takes what QJsonDocument::fromJson takes (an object or an array as the document, lenient escapes,
// any UTF-8 in strings) and on an error stops with the same error and byte offset, so that its messages
// are Qt's.
//
//   JsonScanner json(bytes);
//   if (json.beginDocument() == JsonScanner::Kind::Object)
//       for (std::string name; json.nextMember(name);)
//           json.skip(json.beginValue()); // or read the value
//   json.endDocument();
//   if (json.failed()) ... json.error() ...

#include <QByteArrayView>
#include <QJsonParseError>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class JsonScanner {
public:
    // Reads up to `size` bytes into `into`: how many, 0 at the end, -1 when reading failed (taken for the
    // end; the caller knows why).
    using Source = std::function<qsizetype(char* into, qsizetype size)>;

    // All of the JSON at once; it must stay while it is read.
    explicit JsonScanner(QByteArrayView json);
    // The JSON a piece of about `pieceBytes` at a time, into one buffer.
    JsonScanner(Source source, qsizetype pieceBytes);
    ~JsonScanner();

    enum class Kind { Object, Array, String, Number, Literal, None /* after an error */ };

    // Begins the document: a leading UTF-8 byte-order mark is passed over, then its object or array (the
    // only documents there are) is entered.
    Kind beginDocument();
    // After the document's value: nothing but blanks may follow.
    void endDocument();

    // Begins the next value. An object or an array is entered: its members or elements follow, until
    // nextMember() or nextElement() says there are no more. A string's opening quote is taken:
    // readString() or skip() reads the rest. A number is read whole (see wholeNumber()), as is a literal.
    Kind beginValue();
    // Moves to the next member of the object entered last: its name in `name`, and beginValue() then
    // begins its value. False at the object's end, and on an error.
    bool nextMember(std::string& name);
    // Moves to the next element of the array entered last; false at its end, and on an error.
    bool nextElement();
    // The rest of a begun value, read and passed over.
    void skip(Kind begun);

    // The rest of a begun string, decoded into `text` as UTF-8. Half of a UTF-16 pair on its own (an escape
    // "\ud800" that no other completes) is written as its own three bytes, which no UTF-8 text holds, and
    // then heldHalfPair() says so. False on an error.
    bool readString(std::string& text);
    bool heldHalfPair() const { return m_halfPair; }
    // The number read last, when it is a whole number of 64 bits (1, 1.0 and 1e0 are).
    std::optional<qint64> wholeNumber() const { return m_wholeNumber; }

    bool failed() const { return m_error != QJsonParseError::NoError; }
    // The error and the offset of the byte where reading stopped, as QJsonDocument gives them.
    QJsonParseError error() const;

private:
    // Whether `count` bytes are at hand from the place read; brings in the next piece if need be.
    bool ensure(qsizetype count);
    qsizetype atHand() const { return m_size - m_at; }
    const char* here() const { return m_data + m_at; }
    qint64 offset() const { return m_passed + m_at; }
    bool fail(QJsonParseError::ParseError error, qint64 at);
    bool fail(QJsonParseError::ParseError error) { return fail(error, offset()); }

    bool eatSpace();
    char nextToken();
    Kind enter(Kind container);
    bool leave();
    Kind literal(const char* rest);
    Kind number();
    bool stringEnds(bool sawEscape);
    bool readEscape(std::string* text);
    bool readUtf8(std::string* text);
    bool readStringTo(std::string* text);
    void appendUnit(std::string& text, char16_t unit);
    void endPendingHalf(std::string& text);

    Source m_source;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    bool m_sourceEnded = true;
    const char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_at = 0;
    qint64 m_passed = 0; // bytes before m_data

    int m_depth = 0;
    bool m_entered = false; // a container was just entered: its first member or element comes next
    char16_t m_pendingHigh = 0; // a first half of a UTF-16 pair, waiting for its second
    bool m_halfPair = false;
    std::optional<qint64> m_wholeNumber;
    QJsonParseError::ParseError m_error = QJsonParseError::NoError;
    qint64 m_errorAt = 0;
};
