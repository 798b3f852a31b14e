#include "SafeSave.h"

#include "Attributes.h"
#include "InPlace.h"
#include "SaveSteps.h"
#include "ScriptFile.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace scriptfile {

using namespace detail;

namespace {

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
    QByteArray refusedLink; // a link that is not followed (see mayFollow), and then no name
};

// The kernel's rule for links in a sticky folder that anyone may write, as /tmp (protected_symlinks): such
// a link is followed only when it belongs to the one who follows it or to the folder's owner, since anyone
// could have put it there to point a save at the saver's own files. This program follows links itself, so
// it keeps the rule itself, whether the system has it on or not.
bool mayFollow(const QByteArray& link, const struct stat& linkStatus)
{
    const QByteArray folder = folderOf(link);
    struct stat status { };
    if (::stat(folder.isEmpty() ? "." : folder.constData(), &status) != 0)
        return false;
    const bool open = (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH);
    return !open || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == status.st_uid;
}

Target targetOf(QByteArray name)
{
    constexpr int MaxLinks = 40; // as the kernel's own limit
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat status { };
        if (::lstat(name.constData(), &status) != 0)
            return errno == ENOENT ? Target{name, std::nullopt, 0, {}} : Target{{}, std::nullopt, errno, {}};
        if (!S_ISLNK(status.st_mode))
            return {name, status, 0, {}};
        if (!mayFollow(name, status))
            return {{}, std::nullopt, 0, name};
        const LinkTarget link = readLink(name);
        if (link.error)
            return {{}, std::nullopt, link.error, {}};
        name = link.name.startsWith('/') ? link.name : folderOf(name) + link.name;
    }
    return {{}, std::nullopt, ELOOP, {}};
}

QString notFollowed(const QByteArray& link)
{
    return QStringLiteral("\"%1\" is a symbolic link in a folder that anyone may write (sticky, as /tmp is), "
                          "and it belongs neither to you nor to the folder's owner: it is not followed")
        .arg(QFile::decodeName(link));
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

// The bytes in the new file, which was made readable by its owner alone, then the mode it is to have: so
// no one reads the new text whom the old file kept out, and a setgid bit stays (a write by anyone but root
// clears it). 0, or the error number of the step that failed.
int writeNewFile(const TempFile& temp, mode_t mode, QByteArrayView bytes)
{
    if (const int error = faultAt(Step::Write))
        return error;
    if (const int error = writeAll(temp.fd(), bytes))
        return error;
    return ::fchmod(temp.fd(), mode) == 0 ? 0 : errno;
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

// Puts a new file in place of the target. Nothing when a rename cannot keep the old file's owner, group,
// access control list or other extended attributes, or cannot replace its name: the save then goes in
// place.
std::optional<SaveResult> saveByRename(const QString& path, const Target& target, QByteArrayView bytes)
{
    const QByteArray folder = folderOf(target.name), base = baseOf(target.name);
    const bool canGoInPlace = target.existing.has_value();
    AttributeList attributes;
    if (canGoInPlace) {
        attributes = attributesOf(target.name);
        if (attributes.error && attributes.error != ENOTSUP)
            return std::nullopt;
    }
    TempFile temp(folder, base, O_WRONLY, 0600);
    if (const int error = temp.error()) {
        if (canGoInPlace && renameCannotReplace(error))
            return std::nullopt;
        return failed(cannotCreate(path, errorText(error)));
    }
    if (canGoInPlace && (!takesOwnerOf(temp.fd(), *target.existing) || copyAttributes(temp.fd(), attributes) != 0))
        return std::nullopt;
    const mode_t mode = canGoInPlace ? target.existing->st_mode & 07777 : newFileMode(folder);
    if (const int error = writeNewFile(temp, mode, bytes))
        return failed(cannotCreate(path, errorText(error)));
    // The mode's group bits of a file with an access control list are the list's mask: the mode alone
    // would give the owning group what the list gives one user.
    if (canGoInPlace && copyAccessList(temp.fd(), attributes) != 0)
        return std::nullopt;
    if (const int error = syncFile(temp.fd()))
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
    removeStaleTemps(folder, base);
    return result;
}

struct LockedFile {
    std::unique_ptr<FileDescriptor> file;
    int error = 0;
    bool busy = false; // another save holds the file
};

// The file under `name`, open for writing and locked (flock, exclusive) against other saves in place:
// two at once would mix their bytes. A lock held by another save is waited for a few seconds; when the
// name has come to stand for another file meanwhile (a save by rename), that one is taken instead. A file
// system without locks leaves the file unlocked.
LockedFile lockForSaving(const QByteArray& name)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + saveLockWait;
    for (;;) {
        auto file = std::make_unique<FileDescriptor>(::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!file->isOpen())
            return {nullptr, errno, false};
        int locked = -1;
        while ((locked = ::flock(file->get(), LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
            if (std::chrono::steady_clock::now() >= giveUpAt)
                return {nullptr, 0, true};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL)
            return {nullptr, errno, false};
        struct stat opened { }, named { };
        if (::fstat(file->get(), &opened) != 0)
            return {nullptr, errno, false};
        if (::stat(name.constData(), &named) != 0 || (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            || std::chrono::steady_clock::now() >= giveUpAt)
            return {std::move(file), 0, false};
    }
}

// When a rename would lose what the file has (another user's file, a group the user is not in, other
// names through hard links) or cannot put a new file in its place, editors write the file in place, and so
// does this, with a copy of the old bytes kept until the new ones are on disk.
SaveResult saveInPlace(const QString& path, const QByteArray& name, QByteArrayView bytes)
{
    const LockedFile locked = lockForSaving(name);
    if (locked.busy)
        return failed(cannotCreate(path, QStringLiteral("It is being saved by another program; try again once "
                                                        "that save is done")));
    if (!locked.file)
        return failed(cannotCreate(path, errorText(locked.error)));
    const int fd = locked.file->get();
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return failed(cannotCreate(path, errorText(errno)));
    if (!S_ISREG(status.st_mode))
        return failed(cannotCreate(path, notAPlainFile(status.st_mode)));
    const InPlaceResult result = overwriteKeepingCopy(fd, status, name, bytes);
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
    removeStaleTemps(folderOf(name), baseOf(name));
    return {};
}

} // namespace

SaveResult save(const QString& path, QByteArrayView bytes)
{
    ignoreFileSizeSignal();
    if (const QString why = nameProblem(path); !why.isEmpty())
        return failed(cannotCreate(path, why));
    const Target target = targetOf(systemName(path));
    if (!target.refusedLink.isEmpty())
        return failed(cannotCreate(path, notFollowed(target.refusedLink)));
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
    if (!target.error && target.refusedLink.isEmpty())
        for (const QByteArray& copy : copiesLeftOf(target.name))
            copies.append(QFile::decodeName(copy));
    return copies;
}

} // namespace scriptfile
