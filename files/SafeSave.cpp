#include "ScriptFile.h"

#include "SystemFiles.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scriptfile {

using namespace detail;

namespace {

// A write past the process's file-size limit raises SIGXFSZ, whose default action ends the program.
// Ignored, the write fails with EFBIG ("File too large") and the save reports it. A handler the program
// set itself stays.
void ignoreFileSizeSignal()
{
    struct sigaction current { };
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
        && current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

// The folder part of a name, with its final slash; empty for a name in the current folder.
QByteArray folderOf(const QByteArray& name)
{
    return name.left(name.lastIndexOf('/') + 1);
}

struct LinkTarget {
    QByteArray name;
    int error = 0;
};

LinkTarget readLink(const QByteArray& link)
{
    QByteArray target(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t size = ::readlink(link.constData(), target.data(), std::size_t(target.size()));
        if (size < 0)
            return {{}, errno};
        if (size < target.size())
            return {target.left(size), 0};
        target.resize(2 * target.size());
    }
}

// Where a save goes: the end of the chain of symbolic links that starts at the name, and what is there.
struct Target {
    QByteArray name;
    std::optional<struct stat> existing; // nothing for a new file (a dangling link makes its target)
    int error = 0;
};

Target targetOf(QByteArray name)
{
    constexpr int MaxLinks = 40; // as the kernel's own limit
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat status { };
        if (::lstat(name.constData(), &status) != 0)
            return errno == ENOENT ? Target{name, std::nullopt, 0} : Target{{}, std::nullopt, errno};
        if (!S_ISLNK(status.st_mode))
            return {name, status, 0};
        const LinkTarget link = readLink(name);
        if (link.error)
            return {{}, std::nullopt, link.error};
        name = link.name.startsWith('/') ? link.name : folderOf(name) + link.name;
    }
    return {{}, std::nullopt, ELOOP};
}

// 0, or the error number of the write that failed. Checks every write: a short write goes on from where
// it stopped, and a write that makes no progress counts as a full disk.
int writeAll(int fd, QByteArrayView bytes)
{
    constexpr qsizetype MaxChunk = qsizetype{1} << 30;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype chunk = std::min(bytes.size() - done, MaxChunk);
        const ssize_t written = ::pwrite(fd, bytes.data() + done, std::size_t(chunk), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return ENOSPC;
        done += written;
    }
    return 0;
}

int syncFile(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

// Makes a finished rename last through a power cut; a folder that cannot be synced changes nothing.
void syncFolder(const QByteArray& folder)
{
    FileDescriptor dir(
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        syncFile(dir.get());
}

// A new file beside the target, removed again unless it takes the target's place. Its name is short,
// so that a target name as long as the file system takes still leaves room for it.
class TempFile {
public:
    explicit TempFile(const QByteArray& target)
    {
        constexpr QByteArrayView Letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = folderOf(target) + ".vellisk-";
            for (int i = 0; i < 6; ++i)
                name += Letters[QRandomGenerator::global()->bounded(int(Letters.size()))];
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_name = name;
                m_file = std::make_unique<FileDescriptor>(fd);
                return;
            }
            if (errno != EEXIST) {
                m_error = errno;
                return;
            }
        }
        m_error = EEXIST;
    }
    ~TempFile()
    {
        m_file.reset();
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // 0 when the file was made; otherwise the error number.
    int error() const { return m_error; }
    int fd() const { return m_file->get(); }

    // Closes the file and puts it in place of the target: 0, or the error number of the step that failed.
    int replace(const QByteArray& target)
    {
        if (const int error = m_file->close())
            return error;
        if (::rename(m_name.constData(), target.constData()) != 0)
            return errno;
        m_name.clear();
        return 0;
    }

private:
    QByteArray m_name;
    std::unique_ptr<FileDescriptor> m_file;
    int m_error = 0;
};

// The new file takes the old one's owner, group and permissions. Only root may give a file to another
// user; anyone else keeps at least the group, where they belong to it.
int keepOwnerAndMode(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// 0, or the error number of the step that failed; the target is untouched unless all went well.
int writeAndReplace(TempFile& temp, const Target& target, QByteArrayView bytes)
{
    if (target.existing)
        if (const int error = keepOwnerAndMode(temp.fd(), *target.existing))
            return error;
    if (const int error = writeAll(temp.fd(), bytes))
        return error;
    if (const int error = syncFile(temp.fd()))
        return error;
    return temp.replace(target.name);
}

// The file's bytes become `bytes`: 0, or the error number of the step that failed.
int overwrite(int fd, QByteArrayView bytes)
{
    if (const int error = writeAll(fd, bytes))
        return error;
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    return syncFile(fd);
}

// When the folder refuses a new file but the file itself may be written (a group-writable file in
// another user's folder, a file mounted on its own), editors write the file in place, and so does this.
// There is no new file to fall back on, so the old bytes are read first and a failed write puts them
// back. The new bytes go over the old ones before the file is cut to size, so that putting the old bytes
// back needs no room beyond what the file already holds.
QString writeInPlace(const QString& path, const QByteArray& name, QByteArrayView bytes, int folderError)
{
    FileDescriptor file(::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return cannotCreate(path, errorText(errno));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return cannotCreate(path, errorText(errno));
    if (!S_ISREG(status.st_mode))
        return cannotCreate(path, notAPlainFile(status.st_mode));
    // An old file too large to keep a copy of cannot be put back: the folder's refusal stands.
    const ReadResult old = readAtMost(file.get(), status.st_size, Capacity + 1);
    if (old.error)
        return cannotCreate(path, errorText(old.error));
    if (old.bytes.size() > Capacity)
        return cannotCreate(path, errorText(folderError));
    if (const int error = overwrite(file.get(), bytes)) {
        overwrite(file.get(), old.bytes);
        return cannotCreate(path, errorText(error));
    }
    return {};
}

} // namespace

QString save(const QString& path, QByteArrayView bytes)
{
    ignoreFileSizeSignal();
    const Target target = targetOf(systemName(path));
    if (target.error)
        return cannotCreate(path, errorText(target.error));
    if (target.existing && !S_ISREG(target.existing->st_mode))
        return cannotCreate(path, notAPlainFile(target.existing->st_mode));
    // A file that may not be written is not replaced either (on a read-only file system, or one the user
    // made read-only).
    if (target.existing && ::access(target.name.constData(), W_OK) != 0)
        return cannotCreate(path, errorText(errno));
    TempFile temp(target.name);
    if (temp.error()) {
        if (target.existing && (temp.error() == EACCES || temp.error() == EROFS))
            return writeInPlace(path, target.name, bytes, temp.error());
        return cannotCreate(path, errorText(temp.error()));
    }
    if (const int error = writeAndReplace(temp, target, bytes))
        return cannotCreate(path, errorText(error));
    syncFolder(folderOf(target.name));
    return {};
}

} // namespace scriptfile
