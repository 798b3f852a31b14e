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

// Whether the lines read are the strings of the JSON's array, as QJsonDocument reads them.
inline bool sameLines(const std::vector<std::string>& lines, const QJsonValue& array)
{
    QStringList strings;
    for (const QJsonValue& line : array.toArray())
        strings << line.toString();
    if (qsizetype(lines.size()) != strings.size())
        return false;
    for (qsizetype i = 0; i < strings.size(); ++i)
        if (lines[std::size_t(i)] != strings[i].toStdString())
            return false;
    return true;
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
        || (read.recipe->files && QJsonArray::fromStringList(*read.recipe->files) != object.value(QLatin1StringView("files"))))
        return QStringLiteral("files other than QJsonDocument's");
    if (const QString fault = sameResult(recipe::fromJson(recipe::toJson(*read.recipe)), read); !fault.isEmpty())
        return QStringLiteral("written and read back: %1").arg(fault);
    return {};
}

} // namespace recipecheck
