#include "SystemFiles.h"

#include "TextBytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scriptfile::detail {

namespace {

// strerror_r comes in two forms; either gives the text.
[[maybe_unused]] const char* strerrorResult(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* strerrorResult(const char* result, const char*)
{
    return result;
}

QString withoutTrailingStops(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('.')))
        --end;
    return text.left(end);
}

} // namespace

int FileDescriptor::close()
{
    if (m_fd < 0)
        return 0;
    const int result = ::close(m_fd);
    // Forgotten even when the close failed, so that the destructor cannot close a number the
    // system may have given out again.
    m_fd = -1;
    return result == 0 ? 0 : errno;
}

ReadResult readAtMost(int fd, qint64 sizeHint, qint64 limit)
{
    constexpr qint64 FirstBuffer = 64 * 1024;
    // One byte more than the size: the read that finds the end needs no larger buffer.
    QByteArray bytes = newBuffer(std::min(std::max(sizeHint + 1, FirstBuffer), limit));
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            // Reaching the limit is no error: a result of exactly `limit` bytes may be the start
            // of a longer file.
            if (total >= limit)
                break;
            // With a hint of 0 the buffer goes from 65536 to 131072 bytes and on, up to `limit`.
            bytes.resize(std::min(2 * qint64(total), limit));
        }
        const ssize_t got = ::read(fd, bytes.data() + total, std::size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, errno};
        if (got == 0)
            break;
        total += got;
    }
    bytes.truncate(total);
    return {std::move(bytes), 0};
}

QByteArray systemName(const QString& path)
{
    return QFile::encodeName(path);
}

QString errorText(int errorNumber)
{
    char buffer[256] = {};
    // The overload follows strerror_r's return type; the form returning a pointer may leave
    // `buffer` unused.
    const char* text = strerrorResult(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
    if (*text == '\0')
        return QStringLiteral("System error %1").arg(errorNumber);
    return QString::fromLocal8Bit(text);
}

QString notAPlainFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return errorText(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("Is a named pipe (FIFO), not a plain file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Is a device, not a plain file");
    if (S_ISSOCK(mode))
        return QStringLiteral("Is a socket, not a plain file");
    return QStringLiteral("Is not a plain file");
}

QString cannotOpen(const QString& path, const QString& why)
{
    // One arg() call with both texts, so a "%2" within the path stays as it is.
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, withoutTrailingStops(why));
}

QString cannotCreate(const QString& path, const QString& why)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, withoutTrailingStops(why));
}

void ignoreFileSizeSignal()
{
    struct sigaction current { };
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
        && current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

QByteArray cacheFolder()
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (!base.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (home.isEmpty())
            if (const passwd* user = ::getpwuid(::geteuid()))
                home = user->pw_dir;
        base = home + "/.cache";
    }
    return base + "/vellisk/";
}

int makeOwnFolder(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1); slash >= 0; slash = folder.indexOf('/', slash + 1))
        if (::mkdir(folder.left(slash).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    struct stat status { };
    if (::lstat(folder.constData(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() ? 0 : EACCES;
}

} // namespace scriptfile::detail
