#include "FileNames.h"

#include "ScriptFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

LeftOut& LeftOut::operator+=(const LeftOut& other)
{
    notUtf8 += other.notUtf8;
    unreadable += other.unreadable;
    readAlready += other.readAlready;
    notFiles += other.notFiles;
    lineBreaks += other.lineBreaks;
    notListed += other.notListed;
    named += other.named;
    foldersWithoutMatch += other.foldersWithoutMatch;
    if (!other.filter.isEmpty())
        filter = other.filter;
    return *this;
}

bool lostInDecoding(const QString& name)
{
    return name.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(name);
}

bool breaksLines(QStringView name)
{
    return name.contains(u'\n') || name.contains(u'\r') || name.contains(QChar(u'\0'));
}

bool breaksLines(QByteArrayView name)
{
    return name.contains('\n') || name.contains('\r') || name.contains('\0');
}

bool hasUtf8Path(const QUrl& url)
{
    // Percent-encoded bytes that do not form UTF-8 stay encoded in the URL.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).isValidUtf8();
}

namespace {

// Whether the name is left out for what it holds (a line break, bytes lost in decoding), counted so.
bool leftOutForItsBytes(const QString& name, LeftOut& leftOut)
{
    if (breaksLines(name))
        ++leftOut.lineBreaks;
    else if (lostInDecoding(name))
        ++leftOut.notUtf8;
    else
        return false;
    return true;
}

} // namespace

QStringList withoutLostNames(const QStringList& names, LeftOut& leftOut)
{
    QStringList kept;
    for (const QString& name : names)
        if (!leftOutForItsBytes(name, leftOut))
            kept << name;
    return kept;
}

QStringList listableFiles(QStringList names, LeftOut& leftOut)
{
    constexpr qsizetype NamesToName = 5;
    LeftOut lost;
    // In place: a recipe's list may hold millions of names.
    names.removeIf([&lost](const QString& name) {
        if (leftOutForItsBytes(name, lost))
            return true;
        if (QDir::isAbsolutePath(name) && scriptfile::isFile(name))
            return false;
        ++lost.notListed;
        if (lost.named.size() < NamesToName)
            lost.named << (name.isEmpty() ? QStringLiteral("\"\"") : name);
        return true;
    });
    leftOut += lost;
    return names;
}
