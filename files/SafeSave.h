#pragma once

// The save of a script file that never leaves a half-written file in place of the old one.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace scriptfile {

struct SaveResult {
    QString error;    // empty when the file was saved; otherwise the message for the error box
    QString warning;  // after a save that worked, what the user should still be told (empty: nothing)
    QString keptCopy; // after a failed save in place that could not put the old bytes back: where they
                      // are kept (the error names it)
};

// Saves the bytes under `path`, writing through links to their target; refuses to replace anything that
// is not a plain file. As careful editors do, it writes a new file beside the old one and renames it into
// place when every byte is on disk, when that keeps everything the old file had; when a rename would lose
// the owner, the group or other names (hard links), or cannot replace the name (a folder the user may not
// write, a file mounted on its own), it writes the file in place, after a synced copy of its old bytes
// beside it or, where the folder refuses, in $XDG_CACHE_HOME/vellisk (~/.cache/vellisk), mode 0600; the
// copy goes once the new bytes are on disk. Either way the mode is set after the writes, so setgid
// stays. After a failure the old file is byte for byte as it was, or, when putting its bytes back failed
// too, they are in `keptCopy`. A folder that could not be synced after the rename gives a warning.
// Hidden files that killed saves of the same file left (older than this program, locked by no one) go.
//
// Writing past the process's file-size limit raises SIGXFSZ, which would end the program; save() sets
// it to be ignored (unless the program handles it) so that such a write fails with "File too large".
SaveResult save(const QString& path, QByteArrayView bytes);

// The copies of the file's old bytes that earlier saves in place left (killed, or failed twice), for the
// user to be told before the next save: save() never touches them, and makes its own copy under the next
// free name.
QStringList leftCopies(const QString& path);

} // namespace scriptfile
