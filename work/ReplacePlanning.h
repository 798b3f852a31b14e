#pragma once

// Replace over the output area's lines, worked out off the window's thread over the area's bytes: what
// changes, as runs of bytes to put in place, for the window to put in as a new text or as edits in place.

#include <QByteArray>
#include <QByteArrayView>

#include <string>
#include <string_view>
#include <vector>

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

// Whether the plan goes in as a new text rather than as edits in place. An edit in place keeps in its undo
// record what it takes out and what it puts in, about twice the runs; a new text keeps the old one whole
// instead. Whichever keeps less is also the quicker.
bool makesNewText(const ReplacePlan& plan, qsizetype textSize);

// The bytes given way to by the runs, all told.
qsizetype replacedBytes(const ReplacePlan& plan);

// The text after the plan: the unchanged stretches of `text` and the runs' texts, in order.
std::vector<QByteArrayView> partsAfter(QByteArrayView text, const ReplacePlan& plan);
