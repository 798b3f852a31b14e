#include "ScriptFile.h"

#include "SaveSteps.h"

#include <QFile>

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

// The new file takes the old one's owner and group before the bytes go in. Only root may give a file to
// another user; anyone else keeps at least the group, where they belong to it. False when the new file
// did not get both: a rename would lose them.
bool takesOwnerOf(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), old.st_gid);
    }
    struct stat now { };
    return ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// The bytes on disk in the new file, with the old file's mode, set after the writes (a write by anyone
// but root clears setgid): 0, or the error number of the step that failed.
int writeNewFile(const TempFile& temp, const Target& target, QByteArrayView bytes)
{
    if (const int error = writeAll(temp.fd(), bytes))
        return error;
    if (target.existing && ::fchmod(temp.fd(), target.existing->st_mode & 07777) != 0)
        return errno;
    return syncFile(temp.fd());
}

// Errors of a rename (or of making the new file) that a save in place gets round: a folder the user may
// not write, a sticky folder, a file mounted on its own name or from another file system.
bool renameCannotReplace(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EXDEV;
}

SaveResult failed(QString error)
{
    return {std::move(error), {}, {}};
}

// Puts a new file in place of the target. Nothing when a rename cannot keep the old file's owner and
// group or cannot replace its name: the save then goes in place.
std::optional<SaveResult> saveByRename(const QString& path, const Target& target, QByteArrayView bytes)
{
    const QByteArray folder = folderOf(target.name), base = baseOf(target.name);
    const bool canGoInPlace = target.existing.has_value();
    TempFile temp(folder, base, O_WRONLY, 0666);
    if (const int error = temp.error()) {
        if (canGoInPlace && renameCannotReplace(error))
            return std::nullopt;
        return failed(cannotCreate(path, errorText(error)));
    }
    if (canGoInPlace && !takesOwnerOf(temp.fd(), *target.existing))
        return std::nullopt;
    if (const int error = writeNewFile(temp, target, bytes))
        return failed(cannotCreate(path, errorText(error)));
    if (const int error = temp.replace(target.name)) {
        if (canGoInPlace && renameCannotReplace(error))
            return std::nullopt;
        return failed(cannotCreate(path, errorText(error)));
    }
    SaveResult result;
    if (const int error = syncFolder(folder))
        result.warning = QStringLiteral("\"%1\" was saved, but the system could not confirm that its folder "
                                        "is on disk (%2): the save may not survive a power loss")
                             .arg(path, errorText(error));
    removeStaleTemps(folder, base, temp.number());
    return result;
}

// When a rename would lose what the file has (another user's file, a group the user is not in, other
// names through hard links) or cannot put a new file in its place, editors write the file in place, and so
// does this, with a copy of the old bytes kept until the new ones are on disk.
SaveResult saveInPlace(const QString& path, const QByteArray& name, QByteArrayView bytes)
{
    FileDescriptor file(::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return failed(cannotCreate(path, errorText(errno)));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return failed(cannotCreate(path, errorText(errno)));
    if (!S_ISREG(status.st_mode))
        return failed(cannotCreate(path, notAPlainFile(status.st_mode)));
    const InPlaceResult result = overwriteKeepingCopy(file.get(), status, name, bytes);
    if (!result.copyError.isEmpty())
        return failed(cannotCreate(path,
            QStringLiteral("Saving it in place needs a copy of its old bytes first, and none could be made: %1")
                .arg(result.copyError)));
    if (result.keptCopy.isEmpty() && result.error)
        return failed(cannotCreate(path, errorText(result.error)));
    if (result.error) {
        const QString copy = QFile::decodeName(result.keptCopy);
        return {cannotCreate(path, errorText(result.error))
                + QStringLiteral(". Its old bytes are kept in \"%1\".").arg(copy),
            {}, copy};
    }
    removeStaleTemps(folderOf(name), baseOf(name), -1);
    return {};
}

} // namespace

QString nameProblem(const QString& path)
{
    if (path.contains(QChar(u'\0')))
        return QStringLiteral("A file name cannot hold a NUL character");
    struct stat status { };
    if (path.contains(QChar(0xFFFD)) && ::lstat(systemName(path).constData(), &status) != 0)
        return QStringLiteral("The name holds \uFFFD (U+FFFD), which stands for bytes of a name on disk that "
                              "are not UTF-8, so the name on disk cannot be known: rename the file or "
                              "folder, or choose another name");
    return {};
}

SaveResult save(const QString& path, QByteArrayView bytes)
{
    ignoreFileSizeSignal();
    if (const QString why = nameProblem(path); !why.isEmpty())
        return failed(cannotCreate(path, why));
    const Target target = targetOf(systemName(path));
    if (target.error)
        return failed(cannotCreate(path, errorText(target.error)));
    if (target.existing && !S_ISREG(target.existing->st_mode))
        return failed(cannotCreate(path, notAPlainFile(target.existing->st_mode)));
    // A file that may not be written is not replaced either (on a read-only file system, or one the user
    // made read-only).
    if (target.existing && ::access(target.name.constData(), W_OK) != 0)
        return failed(cannotCreate(path, errorText(errno)));
    if (!target.existing || target.existing->st_nlink == 1)
        if (std::optional<SaveResult> saved = saveByRename(path, target, bytes))
            return std::move(*saved);
    return saveInPlace(path, target.name, bytes);
}

QStringList leftCopies(const QString& path)
{
    if (!nameProblem(path).isEmpty())
        return {};
    const Target target = targetOf(systemName(path));
    QStringList copies;
    if (!target.error)
        for (const QByteArray& copy : copiesLeftOf(target.name))
            copies.append(QFile::decodeName(copy));
    return copies;
}

} // namespace scriptfile
