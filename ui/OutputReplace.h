#pragma once

// Replace over the output area's lines: worked out on a worker thread over the area's bytes, then put
// in as one undo step.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class OutputArea;
class Progress;

struct ReplacePlan {
    // `count` bytes at `from` give way to `text`; runs in text order.
    struct Run {
        qsizetype from = 0;
        qsizetype count = 0;
        QByteArrayView text; // into `texts`
    };
    std::vector<Run> runs;
    std::vector<QByteArray> texts; // what the runs put in
    std::size_t changedLines = 0;
    qsizetype sizeAfter = 0; // the text's size once the runs are in
    qsizetype longestChangedLine = 0; // the longest line the runs put in
};

// Works out what replacing `search` in every line of `text` changes (see engine::SostStrExt; lines end
// at LF, a CR before it belongs to the break). A long text is planned in two parts side by side, with the
// same result. Reports the bytes looked at to `progress` and stops early when it is cancelled.
ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress);

// Puts the runs in, as one undo step. When that makes a new text, `betweenPieces(bytesDone)` is called as
// it goes in (see OutputArea::setBytes), and false comes back, with nothing changed, if memory ran out.
bool applyReplace(
    OutputArea& area, const ReplacePlan& plan, const std::function<void(qsizetype)>& betweenPieces = {});
