#include "FileNames.h"

#include <QFileInfo>
#include <QUrl>

LeftOut& LeftOut::operator+=(const LeftOut& other)
{
    notUtf8 += other.notUtf8;
    unreadable += other.unreadable;
    readAlready += other.readAlready;
    notFiles += other.notFiles;
    return *this;
}

void GatherProgress::setFolder(const QString& folder)
{
    const std::lock_guard lock(m_lock);
    m_folder = folder;
}

QString GatherProgress::folder() const
{
    const std::lock_guard lock(m_lock);
    return m_folder;
}

bool lostInDecoding(const QString& name)
{
    return name.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(name);
}

bool hasUtf8Path(const QUrl& url)
{
    // Percent-encoded bytes that do not form UTF-8 stay encoded in the URL.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).isValidUtf8();
}
