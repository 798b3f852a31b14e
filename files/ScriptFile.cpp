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

Loaded decodeText(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Bom))
        if (auto text = strictUtf8(bytes.sliced(Utf8Bom.size())))
            return {text->toUtf8(), Encoding::Utf8WithBom};
    if (auto text = strictUtf8(bytes))
        return {text->toUtf8(), Encoding::Utf8};
    return {decodeWindows1252(bytes).toUtf8(), Encoding::Windows1252};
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
    Loaded loaded;
    const QByteArray text = decode(bytes, &loaded.encoding);
    loaded.lineBreaks = lineBreaksOf(text);
    loaded.text = withLineBreaks(text, loaded.lineBreaks);
    return {std::move(loaded), {}};
}

QByteArray decode(QByteArrayView fileBytes, Encoding* encoding)
{
    Loaded loaded = decodeText(fileBytes);
    *encoding = loaded.encoding;
    return loaded.text;
}

LineBreaks lineBreaksOf(QByteArrayView text)
{
    const bool cr = text.contains('\r');
    return !cr && text.contains('\n') ? LineBreaks::Lf : LineBreaks::CrLf;
}

QByteArray withLineBreaks(QByteArrayView text, LineBreaks style)
{
    QByteArray out = text.toByteArray();
    out.replace("\r\n", "\n").replace('\r', '\n');
    if (style == LineBreaks::CrLf)
        out.replace("\n", "\r\n");
    return out;
}

std::optional<QByteArray> encode(QByteArrayView utf8Text, Encoding encoding)
{
    const QString text = QString::fromUtf8(utf8Text);
    switch (encoding) {
    case Encoding::Utf8: return utf8Text.toByteArray();
    case Encoding::Utf8WithBom: return Utf8Bom.toByteArray() + utf8Text.toByteArray();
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

QString save(const QString& path, QByteArrayView bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotCreate(path, file.errorString());
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return cannotCreate(path, why);
    }
    if (!file.commit())
        return cannotCreate(path, file.errorString());
    return {};
}

} // namespace scriptfile
