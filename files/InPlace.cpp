#include "InPlace.h"

#include "SaveSteps.h"

#include <QCryptographicHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace scriptfile::detail {

namespace {

constexpr int MostCopies = 9;

// A folder that may hold copies of a file's old bytes, and the name they take there: `base`, then
// `base-2` and on while an earlier copy, left by a save that did not finish, is in the way.
struct Place {
    QByteArray folder;
    QByteArray base;
    bool isCache = false;
};

QByteArray copyName(const Place& place, int number)
{
    return place.folder + place.base + (number > 1 ? '-' + QByteArray::number(number) : QByteArray());
}

// Beside the file first; then the cache folder, where the file's base name follows a hash of its full
// name, so that files of one name in different folders keep apart.
QList<Place> placesFor(const QByteArray& name)
{
    const QByteArray folder = folderOf(name), base = baseOf(name);
    char real[PATH_MAX];
    const QByteArray full
        = (::realpath(folder.isEmpty() ? "." : folder.constData(), real) ? QByteArray(real) + '/' : folder)
        + base;
    const QByteArray hash = QCryptographicHash::hash(full, QCryptographicHash::Sha256).toHex().left(16);
    return {
        {folder, '.' + base + ".vellisk-old", false},
        {cacheFolder(), hash + '-' + startOf(base, 120) + ".vellisk-old", true},
    };
}

struct Copy {
    std::unique_ptr<TempFile> file; // open, under `name`
    QByteArray name;
    Place place;
};

// A complete, synced copy of the first `size` bytes of `fd` in `place`, under a name that lasts through
// a power cut: 0, or the error number, and then no copy is left.
int makeCopy(Copy& copy, int fd, qint64 size, const Place& place)
{
    if (place.isCache)
        if (const int error = makeOwnFolder(place.folder))
            return error;
    auto temp = std::make_unique<TempFile>(place.folder, place.base, O_RDWR, 0600);
    if (const int error = temp->error())
        return error;
    if (const int error = copyBytes(fd, temp->fd(), size))
        return error;
    if (const int error = syncFile(temp->fd()))
        return error;
    int error = EEXIST;
    QByteArray name;
    for (int number = 1; number <= MostCopies && error == EEXIST; ++number) {
        name = copyName(place, number);
        error = temp->settle(name);
    }
    if (error)
        return error;
    if (const int synced = syncFolder(place.folder)) {
        ::unlink(name.constData());
        return synced;
    }
    copy = {std::move(temp), name, place};
    return 0;
}

// The old mode back after the writes, which clear setgid (and setuid). Only the owner may set it: for
// anyone else what the kernel cleared stays cleared.
int restoreMode(int fd, const struct stat& old)
{
    if (::fchmod(fd, old.st_mode & 07777) == 0 || errno == EPERM)
        return 0;
    return errno;
}

// The file's bytes become `bytes`, on disk: 0, or the error number of the step that failed.
int overwrite(int fd, const struct stat& old, QByteArrayView bytes)
{
    if (const int error = faultAt(Step::Write))
        return error;
    if (const int error = writeAll(fd, bytes))
        return error;
    if (const int error = cutToSize(fd, bytes.size()))
        return error;
    if (const int error = restoreMode(fd, old))
        return error;
    return syncFile(fd);
}

bool putBack(int fd, const struct stat& old, const Copy& copy)
{
    return copyBytes(copy.file->fd(), fd, old.st_size) == 0 && cutToSize(fd, old.st_size) == 0
        && restoreMode(fd, old) == 0 && syncFile(fd) == 0;
}

} // namespace

InPlaceResult overwriteKeepingCopy(
    int fd, const struct stat& old, const QByteArray& name, QByteArrayView bytes)
{
    Copy copy;
    int copyError = 0;
    for (const Place& place : placesFor(name)) {
        const int error = makeCopy(copy, fd, old.st_size, place);
        if (!error)
            break;
        copyError = error; // the cache folder's reason, when the file's own folder refused too
    }
    if (!copy.file)
        return {0, {}, errorText(copyError)};

    const int error = overwrite(fd, old, bytes);
    if (error && !putBack(fd, old, copy))
        return {error, copy.name, {}};
    ::unlink(copy.name.constData());
    removeStaleTemps(copy.place.folder, copy.place.base);
    return {error, {}, {}};
}

QList<QByteArray> copiesLeftOf(const QByteArray& name)
{
    QList<QByteArray> copies;
    for (const Place& place : placesFor(name))
        for (int number = 1; number <= MostCopies; ++number) {
            const QByteArray copy = copyName(place, number);
            struct stat status { };
            if (::lstat(copy.constData(), &status) == 0 && S_ISREG(status.st_mode))
                copies.append(copy);
        }
    return copies;
}

} // namespace scriptfile::detail
