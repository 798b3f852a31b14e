#pragma once

// Replace over the output area's lines, worked out off the window's thread over the area's bytes: what
// changes, as runs of bytes to put in place, for the window to put in as a new text or as edits in place.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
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
    std::vector<Run> runs; // none kept when the plan makes a new text
    std::vector<QByteArray> texts; // what the runs put in
    std::size_t changedLines = 0;
    qsizetype sizeAfter = 0; // the text's size once the runs are in
    qsizetype longestChangedLine = 0; // the longest line the runs put in
    // Whether the plan goes in as a new text rather than as edits in place (see replacesMostOf). Its runs
    // would then only be copied into the new text, beside it, so it keeps none: writeTextAfter replaces in
    // the text again as it writes the new one.
    bool makesNewText = false;
    // Whether no line had less of the cascade budget than a pass over its part alone would give it: any
    // part of the text, replaced with a whole budget of its own, then comes out as the plan did.
    bool budgetLasted = true;
    std::string search;
    std::string replacement;
};

// Works out what replacing `search` in every line of `text` changes (see engine::SostStrExt; lines end
// at LF, a CR before it belongs to the break). A long text is planned in two parts side by side, with the
// same result. Reports the bytes looked at to `progress` and stops early when it is cancelled.
ReplacePlan planReplace(
    QByteArrayView text, std::string_view search, std::string_view replacement, Progress& progress);

// Whether runs that give way to `replaced` bytes of a text of `textSize` go in as a new text. An edit in
// place keeps in its undo record what it takes out and what it puts in, about twice the runs; a new text
// keeps the old one whole instead. Whichever keeps less is also the quicker.
bool replacesMostOf(qsizetype replaced, qsizetype textSize);

// The bytes given way to by the runs, all told.
qsizetype replacedBytes(const ReplacePlan& plan);

// The text after the plan, handed to `write` in order, in pieces of at most 16 MiB; false when
// `write` answers false or `progress` is cancelled. Reports to `progress` from text.size() on, up to twice
// that at the end. A plan that keeps its runs gives the unchanged stretches of `text` and the runs' texts;
// one that makes a new text replaces in `text` again, in one pass with the whole budget, which comes out
// as the plan did.
bool writeTextAfter(QByteArrayView text, const ReplacePlan& plan, Progress& progress,
    const std::function<bool(QByteArrayView)>& write);
