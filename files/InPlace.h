#pragma once

// The save in place: the new bytes written over the file itself, with a copy of its old bytes kept until
// they are on disk. Private to the file layer.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/stat.h>

namespace scriptfile::detail {

struct InPlaceResult {
    int error = 0;      // 0 when the new bytes are on disk in the file
    QByteArray keptCopy; // after a failure that left the file changed: where its old bytes are
    QString copyError;  // when no copy of the old bytes could be made, why (and the file is untouched)
};

// Writes `bytes` over the file open as `fd` (with status `old`, named `name`), safe against a crash: a
// complete, synced copy of the old bytes first, beside the file when its folder allows, else in the
// user's cache folder; then the new bytes, cut to size and synced, then the old mode (the kernel clears
// setgid on a write); then the copy goes. A failure puts the old bytes back from the copy, and the copy
// stays where that fails too.
InPlaceResult overwriteKeepingCopy(
    int fd, const struct stat& old, const QByteArray& name, QByteArrayView bytes);

// The copies of the file's old bytes that saves in place left behind (killed, or failed twice).
QList<QByteArray> copiesLeftOf(const QByteArray& name);

} // namespace scriptfile::detail
