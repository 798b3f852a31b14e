#include "TextSink.h"

#include "Progress.h"

#include <algorithm>

namespace {

// A whole text goes to its sink in pieces of this size, with the progress counted after each.
constexpr qsizetype PieceBytes = qsizetype{16} << 20;

} // namespace

bool putInPieces(QByteArrayView text, const TextSink& sink, Progress& progress)
{
    if (!sink.begin(text.size()))
        return false;
    for (qsizetype at = 0; at < text.size();) {
        if (progress.cancelled())
            return false;
        const qsizetype piece = std::min(PieceBytes, text.size() - at);
        if (!sink.append(text.sliced(at, piece)))
            return false;
        at += piece;
        progress.setDone(std::size_t(at));
    }
    return true;
}
