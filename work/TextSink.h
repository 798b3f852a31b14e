#pragma once

// Where a whole text goes as the work makes it, piece by piece: the output area's new text, for the work
// that needs no widget to know the area.

#include <QByteArrayView>

#include <functional>

class Progress;

// `begin(size)` once the size is known (false when there is no room for it), then `append(piece)` for
// each piece (false when it could not be taken); `drop()`, when there is one, forgets what was begun, as a
// new begin would, but before anything new is made. Called on a worker thread, one call at a time.
struct TextSink {
    std::function<bool(qsizetype)> begin;
    std::function<bool(QByteArrayView)> append;
    std::function<void()> drop = {};
};

// Hands all of `text` to `sink` in pieces, counting the bytes handed over in `progress`; false when the
// sink took no more or the work was cancelled.
bool putInPieces(QByteArrayView text, const TextSink& sink, Progress& progress);
