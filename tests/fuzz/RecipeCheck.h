#pragma once

// What reading any bytes as a recipe must give: for the JSON, the verdict of QJsonDocument, to the error
// and the byte; the same whichever pieces the bytes come in; and a recipe read that writes out and reads
// back as itself, its lines and files those of the JSON. Shared by the fuzz target and the Qt Test that
// runs the same checks in every build.

#include "Recipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

namespace recipecheck {

inline const QString Damaged = QStringLiteral("It is not a recipe, or it is damaged: ");

inline recipe::ReadResult readInPiecesOf(const QByteArray& bytes, qsizetype pieceSize)
{
    qsizetype given = 0;
    JsonScanner json(
        [&](char* into, qsizetype size) {
            const qsizetype count = std::min({pieceSize, size, bytes.size() - given});
            std::memcpy(into, bytes.constData() + given, std::size_t(count));
            given += count;
            return count;
        },
        64);
    return recipe::read(json);
}

inline QString sameResult(const recipe::ReadResult& one, const recipe::ReadResult& other)
{
    if (one.error != other.error)
        return QStringLiteral("\"%1\" against \"%2\"").arg(one.error, other.error);
    if (bool(one.recipe) != bool(other.recipe) || (one.recipe && !(*one.recipe == *other.recipe)))
        return QStringLiteral("another recipe");
    return {};
}

// QJsonDocument drops a U+FEFF that opens a string written without escapes; the reader keeps it.
inline QString withoutOpeningBom(QString text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// Whether the strings read are those of the JSON's array, as QJsonDocument reads them.
inline bool sameStrings(const QStringList& read, const QJsonValue& array)
{
    const QJsonArray strings = array.toArray();
    if (read.size() != strings.size())
        return false;
    for (qsizetype i = 0; i < read.size(); ++i)
        if (withoutOpeningBom(read[i]) != withoutOpeningBom(strings[i].toString()))
            return false;
    return true;
}

inline bool sameLines(const std::vector<std::string>& lines, const QJsonValue& array)
{
    QStringList read;
    for (const std::string& line : lines)
        read << QString::fromStdString(line);
    return sameStrings(read, array);
}

// An empty text when `bytes` were read as they must be, else what went wrong.
inline QString recipeFault(const QByteArray& bytes)
{
    const recipe::ReadResult read = recipe::fromJson(bytes);
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        const QString expected
            = Damaged + QStringLiteral("%1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
        if (read.error != expected)
            return QStringLiteral("\"%1\", but QJsonDocument: \"%2\"").arg(read.error, expected);
    } else if (read.error.startsWith(Damaged)) {
        return QStringLiteral("\"%1\", but QJsonDocument read it").arg(read.error);
    }
    for (const qsizetype pieceSize : {1, 3, 64})
        if (const QString fault = sameResult(readInPiecesOf(bytes, pieceSize), read); !fault.isEmpty())
            return QStringLiteral("in pieces of %1: %2").arg(pieceSize).arg(fault);
    if (!read.recipe)
        return {};
    const QJsonObject object = document.object();
    if (!sameLines(read.recipe->head, object.value(QLatin1StringView("head")))
        || !sameLines(read.recipe->body, object.value(QLatin1StringView("body")))
        || !sameLines(read.recipe->tail, object.value(QLatin1StringView("tail"))))
        return QStringLiteral("lines other than QJsonDocument's");
    if (read.recipe->files.has_value() != object.contains(QLatin1StringView("files"))
        || (read.recipe->files && !sameStrings(*read.recipe->files, object.value(QLatin1StringView("files")))))
        return QStringLiteral("files other than QJsonDocument's");
    if (const QString fault = sameResult(recipe::fromJson(recipe::toJson(*read.recipe)), read); !fault.isEmpty())
        return QStringLiteral("written and read back: %1").arg(fault);
    return {};
}

} // namespace recipecheck
