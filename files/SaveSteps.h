#pragma once

// The steps a save is made of: whole writes, syncs, the hidden files a save makes beside its target, and
// the copy of the old bytes that a save in place keeps until the new bytes are on disk. Private to the file
// layer (tests reach the fault seam below).

#include "ScriptFile.h"
#include "SystemFiles.h"

#include <chrono>
#include <memory>
#include <sys/stat.h>

namespace scriptfile::detail {

// Steps whose failure the system rarely shows on demand. A test sets `injectedFault`; a nonzero answer
// makes the step fail with that error number before it runs. Write comes just before the new bytes go into
// the file (the new file beside it, or the file itself in place), where a test may also look around.
enum class Step { Rename, SyncFolder, CutToSize, Write, CopyAttributes };
inline int (*injectedFault)(Step) = nullptr;

// How long a save in place waits for another one to finish with the file before it gives up.
inline std::chrono::milliseconds saveLockWait{5000};

inline int faultAt(Step step)
{
    return injectedFault ? injectedFault(step) : 0;
}

// The folder part of a name, with its final slash; empty for a name in the current folder.
QByteArray folderOf(const QByteArray& name);
// The last part of a name.
QByteArray baseOf(const QByteArray& name);

// 0, or the error number of the write that failed. A write that makes no progress counts as a full disk.
int writeAll(int fd, QByteArrayView bytes);
int syncFile(int fd);
// Makes the names in a folder last through a power cut. A file system that cannot sync a folder (EINVAL)
// counts as done.
int syncFolder(const QByteArray& folder);
int cutToSize(int fd, qint64 size);
// Copies the first `size` bytes of `from` over the start of `to`; 0, or the error number.
int copyBytes(int from, int to, qint64 size);

// A new hidden file ".NAME.vellisk-XXXXXX" in `folder`, removed again unless it is renamed: NAME is the
// name the file stands in for (its start and a hash, when whole it would make too long a name), XXXXXX six
// random letters and digits. So a later save of NAME finds what a killed one left, and only that. The
// file is locked (flock) while it is open, which tells a later save that it is in use.
class TempFile {
public:
    TempFile(const QByteArray& folder, const QByteArray& forName, int flags, mode_t mode);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // 0 when the file was made; otherwise the error number.
    int error() const { return m_error; }
    int fd() const { return m_file->get(); }
    const QByteArray& name() const { return m_name; }

    // Closes the file and renames it to `target`, replacing it: 0, or the error number.
    int replace(const QByteArray& target);
    // Renames the file to `target`, which must not exist yet, and keeps it open: 0, or the error number.
    int settle(const QByteArray& target);

private:
    QByteArray m_name;
    std::unique_ptr<FileDescriptor> m_file;
    int m_error = 0;
};

// Removes the hidden files that saves of `forName` left in `folder` when they were killed: those named
// for it, of this user, older than the running program, that no process holds locked. No other file is
// ever removed.
void removeStaleTemps(const QByteArray& folder, const QByteArray& forName);

// The start of the name, at most `size` bytes, not cut inside a UTF-8 character.
QByteArray startOf(const QByteArray& name, qsizetype size);

} // namespace scriptfile::detail
