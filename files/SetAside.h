#pragma once

// A text kept on disk for a while instead of in memory: written to a file of no name (or one that loses
// it at once), so that no other program can open it and nothing is left behind when the program ends,
// however it ends. The file goes in the program's cache folder (see detail::cacheFolder), which is on a
// disk where /tmp may be memory, else in the folder for temporary files.

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

namespace scriptfile {

class SetAsideText {
public:
    ~SetAsideText();
    SetAsideText(const SetAsideText&) = delete;
    SetAsideText& operator=(const SetAsideText&) = delete;

    // `bytes` written out; null when they could not be (no room on the disk, neither folder to be had).
    static std::unique_ptr<SetAsideText> write(QByteArrayView bytes);

    qsizetype size() const { return m_size; }

    // Hands the bytes back in order, in pieces of at most 4 MiB. False when `take` answered false, or when
    // reading failed: `error` then tells why.
    bool readBack(const std::function<bool(QByteArrayView)>& take, QString& error) const;

private:
    SetAsideText(int fd, qsizetype size) : m_fd(fd), m_size(size) { }

    int m_fd;
    qsizetype m_size;
};

// For tests: write() fails as on a full disk, or readBack() as on a failing disk, while set.
enum class SetAsideFault { None, DiskFull, ReadFails };
inline SetAsideFault setAsideFault = SetAsideFault::None;

} // namespace scriptfile
