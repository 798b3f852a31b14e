#include "SetAside.h"

#include "SaveSteps.h"
#include "SystemFiles.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace scriptfile {

namespace {

constexpr qsizetype PieceBytes = qsizetype{4} << 20;

// An open file of no name in `folder` (with or without its final slash), or -1.
int unnamedFileIn(QByteArray folder)
{
    if (folder.endsWith('/'))
        folder.chop(1);
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, its name taken away at once.
    QByteArray pattern = folder + "/.vellisk-set-aside-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.constData());
    return fd;
}

} // namespace

SetAsideText::~SetAsideText()
{
    ::close(m_fd);
}

std::unique_ptr<SetAsideText> SetAsideText::write(QByteArrayView bytes)
{
    detail::ignoreFileSizeSignal();
    const QByteArray cache = detail::cacheFolder();
    int fd = detail::makeOwnFolder(cache) == 0 ? unnamedFileIn(cache) : -1;
    if (fd < 0)
        fd = unnamedFileIn(detail::systemName(QDir::tempPath()));
    if (fd < 0)
        return nullptr;
    std::unique_ptr<SetAsideText> text(new SetAsideText(fd, bytes.size()));
    if (setAsideFault == SetAsideFault::DiskFull || detail::writeAll(fd, bytes) != 0)
        return nullptr;
    return text;
}

bool SetAsideText::readBack(const std::function<bool(QByteArrayView)>& take, QString& error) const
{
    const std::unique_ptr<char[]> piece(new char[std::size_t(std::clamp(m_size, qsizetype(1), PieceBytes))]);
    for (qsizetype done = 0; done < m_size;) {
        const qsizetype wanted = std::min(PieceBytes, m_size - done);
        const ssize_t got = setAsideFault == SetAsideFault::ReadFails
            ? (errno = EIO, -1)
            : ::pread(m_fd, piece.get(), std::size_t(wanted), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) { // none: the file is shorter than what was written to it
            error = detail::errorText(got < 0 ? errno : EIO);
            return false;
        }
        if (!take(QByteArrayView(piece.get(), got)))
            return false;
        done += got;
    }
    return true;
}

} // namespace scriptfile
