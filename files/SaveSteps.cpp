#include "SaveSteps.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace scriptfile::detail {

namespace {

constexpr int MostTries = 100;
constexpr QByteArrayView Letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
constexpr qsizetype TailSize = 6; // the random letters after the stem
constexpr qsizetype MostNameBytes = 255; // NAME_MAX of the file systems in use

// Eight letters from a hash of the name (FNV-1a), for the stem of a name too long to be written whole.
QByteArray hashOf(QByteArrayView name)
{
    quint64 hash = 14695981039346656037u;
    for (const char c : name)
        hash = (hash ^ quint8(c)) * 1099511628211u;
    QByteArray letters;
    for (int i = 0; i < 8; ++i, hash /= quint64(Letters.size()))
        letters += Letters[qsizetype(hash % quint64(Letters.size()))];
    return letters;
}

// ".NAME.vellisk-": what the hidden files made for NAME start with, so that they say whose they are. A name
// too long for that keeps its start and a hash of the whole.
QByteArray stemOf(const QByteArray& forName)
{
    constexpr QByteArrayView Mark(".vellisk-");
    if (1 + forName.size() + Mark.size() + TailSize <= MostNameBytes)
        return '.' + forName + Mark.toByteArray();
    const QByteArray hash = hashOf(forName);
    return '.' + startOf(forName, MostNameBytes - 2 - hash.size() - Mark.size() - TailSize) + '~' + hash
        + Mark.toByteArray();
}

QByteArray randomTail()
{
    QByteArray tail;
    for (qsizetype i = 0; i < TailSize; ++i)
        tail += Letters[qsizetype(QRandomGenerator::global()->bounded(quint32(Letters.size())))];
    return tail;
}

// Whether `entry` (a name in a folder) is one that a save of the name with this stem makes.
bool isMadeFor(QByteArrayView entry, const QByteArray& stem)
{
    if (entry.size() != stem.size() + TailSize || !entry.startsWith(stem))
        return false;
    return std::all_of(entry.end() - TailSize, entry.end(), [&](char c) { return Letters.contains(c); });
}

// When this program started, in seconds since the epoch (from /proc/self/stat); 0 when unknown.
double programStart()
{
    static const double start = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = stat.readAll();
        // After the command name in parentheses: the state is field 3, the start time field 22.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        bool ok = false;
        const double ticks = fields.size() > 19 ? fields[19].toDouble(&ok) : 0;
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        timespec now { }, sinceBoot { };
        if (!ok || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0
            || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
            return 0.0;
        const double bootedAt = double(now.tv_sec) + now.tv_nsec * 1e-9 - double(sinceBoot.tv_sec)
            - sinceBoot.tv_nsec * 1e-9;
        return bootedAt + ticks / double(perSecond);
    }();
    return start;
}

// A file a killed save left: this user's, last written before this program started (a second's margin
// for the clocks' rounding), and locked by no one.
void removeIfStale(const QByteArray& name)
{
    const double start = programStart();
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { }, now { };
    if (start <= 0 || !file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid()
        || double(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec * 1e-9 >= start - 1)
        return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    // Still the file that was checked, not one made under the same name since.
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino)
        ::unlink(name.constData());
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link refuses an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

QByteArray folderOf(const QByteArray& name)
{
    return name.left(name.lastIndexOf('/') + 1);
}

QByteArray baseOf(const QByteArray& name)
{
    return name.mid(name.lastIndexOf('/') + 1);
}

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

int syncFolder(const QByteArray& folder)
{
    if (const int error = faultAt(Step::SyncFolder))
        return error;
    FileDescriptor dir(
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        return errno;
    const int error = syncFile(dir.get());
    return error == EINVAL ? 0 : error;
}

int cutToSize(int fd, qint64 size)
{
    if (const int error = faultAt(Step::CutToSize))
        return error;
    return ::ftruncate(fd, off_t(size)) == 0 ? 0 : errno;
}

int copyBytes(int from, int to, qint64 size)
{
    off_t in = 0, out = 0;
    while (in < size) {
        const ssize_t copied = ::copy_file_range(
            from, &in, to, &out, std::size_t(std::min<qint64>(size - in, qint64{1} << 30)), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return EIO; // the file is shorter than it was a moment ago
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        // Files the kernel cannot copy between: through a buffer.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (in < size) {
            const ssize_t got = ::pread(from, buffer.data(),
                std::size_t(std::min<qint64>(size - in, buffer.size())), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : EIO;
            for (ssize_t done = 0; done < got;) {
                const ssize_t written = ::pwrite(to, buffer.data() + done, std::size_t(got - done), out);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return written < 0 ? errno : ENOSPC;
                done += written;
                out += written;
            }
            in += got;
        }
    }
    return 0;
}

TempFile::TempFile(const QByteArray& folder, const QByteArray& forName, int flags, mode_t mode)
{
    const QByteArray stem = folder + stemOf(forName);
    for (int tries = 0; tries < MostTries; ++tries) {
        const QByteArray name = stem + randomTail();
        const int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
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

TempFile::~TempFile()
{
    if (!m_name.isEmpty())
        ::unlink(m_name.constData());
}

int TempFile::replace(const QByteArray& target)
{
    // The close reports what some file systems could not write; a second descriptor keeps the lock
    // until the rename, so that no other save takes the file for one a killed save left.
    const FileDescriptor lock(::dup(m_file->get()));
    if (const int error = m_file->close())
        return error;
    if (const int error = faultAt(Step::Rename))
        return error;
    if (::rename(m_name.constData(), target.constData()) != 0)
        return errno;
    m_name.clear();
    return 0;
}

int TempFile::settle(const QByteArray& target)
{
    if (const int error = renameNoReplace(m_name, target))
        return error;
    m_name.clear();
    return 0;
}

void removeStaleTemps(const QByteArray& folder, const QByteArray& forName)
{
    const QByteArray stem = stemOf(forName);
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return;
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(dir))
        if (isMadeFor(QByteArrayView(entry->d_name), stem))
            stale.append(folder + entry->d_name);
    ::closedir(dir);
    for (const QByteArray& name : stale)
        removeIfStale(name);
}

// The start of the name, at most `size` bytes, not cut inside a UTF-8 character.
QByteArray startOf(const QByteArray& name, qsizetype size)
{
    if (name.size() <= size)
        return name;
    while (size > 0 && (quint8(name[size]) & 0xC0) == 0x80)
        --size;
    return name.left(size);
}

} // namespace scriptfile::detail
