#include "ScriptFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <array>

namespace scriptfile {

namespace {

constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF");

// windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep their C1 control code
// points, so that every byte reads and writes back as itself.
constexpr std::array<char16_t, 32> Windows1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
    0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
    0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* to = text.data();
    for (const char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        *to++ = QChar(byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<char> windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (std::size_t i = 0; i < Windows1252High.size(); ++i)
        if (Windows1252High[i] == c)
            return char(0x80 + i);
    return std::nullopt;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Loaded decode(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Bom))
        if (auto text = strictUtf8(bytes.sliced(Utf8Bom.size())))
            return {*text, Encoding::Utf8WithBom};
    if (auto text = strictUtf8(bytes))
        return {*text, Encoding::Utf8};
    return {decodeWindows1252(bytes), Encoding::Windows1252};
}

// Characters that the output area would turn into line breaks: such a file could not be saved back
// as it was.
bool holdsHiddenLineBreaks(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            return true;
    }
    return false;
}

// The system's error text without trailing blanks and full stops: the error box adds the full stop.
QString systemErrorText(const QString& errorString)
{
    qsizetype end = errorString.size();
    while (end > 0 && (errorString[end - 1] == QLatin1Char(' ') || errorString[end - 1] == QLatin1Char('.')))
        --end;
    return errorString.left(end);
}

QString cannotOpen(const QString& path, const QString& why)
{
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, systemErrorText(why));
}

QString cannotCreate(const QString& path, const QString& why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(why));
}

} // namespace

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

LoadResult load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, cannotOpen(path, file.errorString())};
    if (file.size() > Capacity)
        return {std::nullopt, QStringLiteral("Text exceeds memo capacity")};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, cannotOpen(path, file.errorString())};
    if (bytes.size() > Capacity)
        return {std::nullopt, QStringLiteral("Text exceeds memo capacity")};
    if (bytes.contains('\0'))
        return {std::nullopt,
            cannotOpen(path,
                QStringLiteral("It holds NUL bytes, as a binary file (such as a drawing) "
                               "does, and would not be kept as it is"))};
    Loaded loaded = decode(bytes);
    if (holdsHiddenLineBreaks(loaded.text))
        return {std::nullopt,
            cannotOpen(path,
                QStringLiteral("It holds paragraph separators or other characters that the "
                               "output area would turn into line breaks"))};
    return {std::move(loaded), {}};
}

std::optional<QByteArray> encode(const QString& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Utf8WithBom: return Utf8Bom.toByteArray() + text.toUtf8();
    case Encoding::Windows1252: break;
    }
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* to = bytes.data();
    for (const QChar c : text) {
        const std::optional<char> byte = windows1252Byte(c.unicode());
        if (!byte)
            return std::nullopt;
        *to++ = *byte;
    }
    return bytes;
}

QString save(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotCreate(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return cannotCreate(path, why);
    }
    if (!file.commit())
        return cannotCreate(path, file.errorString());
    return {};
}

} // namespace scriptfile
