#pragma once

// What load() and save() share about the system's files: descriptors that close themselves, and the
// texts of the error box. Private to the file layer.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace scriptfile::detail {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) { }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Closes the one held, if any, and holds `fd`.
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // 0, or the error number of a failed close (where some file systems report a failed write).
    int close();

private:
    int m_fd;
};

// The name as the system takes it.
QByteArray systemName(const QString& path);

struct ReadResult {
    QByteArray bytes;
    int error = 0; // the error number of a failed read
};

// Reads from the descriptor to the end, but never more than `limit` bytes: a file that grows while it is
// read, or one that reports no size (as /proc's do), cannot exhaust memory.
ReadResult readAtMost(int fd, qint64 sizeHint, qint64 limit);

// The system's text for an error number ("No space left on device").
QString errorText(int errorNumber);

// Why something that exists and is not a plain file (by its st_mode) is neither loaded nor replaced.
QString notAPlainFile(mode_t mode);

// "Cannot open file ..." and "Cannot create file ...": the name, then the reason without trailing blanks
// and full stops (the error box adds the full stop).
QString cannotOpen(const QString& path, const QString& why);
QString cannotCreate(const QString& path, const QString& why);

// The program's own folder for what it keeps a while: $XDG_CACHE_HOME/vellisk/, else ~/.cache/vellisk/.
QByteArray cacheFolder();
// Makes the folder (ending in a slash) and those above it: 0 when it is there, a folder of this user's
// own; otherwise the error number.
int makeOwnFolder(const QByteArray& folder);

// A write past the process's file-size limit raises SIGXFSZ, whose default action ends the program.
// Ignored, the write fails with EFBIG ("File too large"), which the writer reports. A handler the program
// set itself stays.
void ignoreFileSizeSignal();

} // namespace scriptfile::detail
