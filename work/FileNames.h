#pragma once

// What gathering file names from folders, drops and the clipboard yields, what it leaves out, and how a
// background gathering reports its progress.
//
// A file name on Linux is bytes; the list and the script hold text. Names whose bytes are not UTF-8
// cannot be written back: decoding turns each bad byte into U+FFFD, which names no file (and two such
// names can become one). Such names are left out and counted instead.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

class QUrl;

struct LeftOut {
    int notUtf8 = 0; // file or folder names whose bytes are not UTF-8
    int unreadable = 0; // folders that could not be read
    int readAlready = 0; // folders reached a second time through a link
    int notFiles = 0; // pasted lines that name no existing file

    bool any() const { return notUtf8 + unreadable + readAlready + notFiles > 0; }
    LeftOut& operator+=(const LeftOut& other);
};

struct Gathered {
    QStringList files;
    LeftOut leftOut;
};

// Shared between the thread that gathers and the window that shows its progress.
class GatherProgress {
public:
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    void addFound(qsizetype count) { m_found += count; }
    qsizetype found() const { return m_found; }
    void setFolder(const QString& folder);
    QString folder() const;

private:
    std::atomic<bool> m_cancelled = false;
    std::atomic<qsizetype> m_found = 0;
    mutable std::mutex m_lock;
    QString m_folder;
};

// True when `name` came from bytes that are not UTF-8: it holds U+FFFD and no file has that name.
bool lostInDecoding(const QString& name);

// False when the bytes of a URL's path are not UTF-8 (toLocalFile() would put U+FFFD in their place).
bool hasUtf8Path(const QUrl& url);
