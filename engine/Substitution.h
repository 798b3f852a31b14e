#pragma once

// Replacing in lines: the case-insensitive substitution routine, with its budget for text that a
// replacement brings in, and Replace over a whole text without a string per line. Standard C++ only;
// strings are byte strings (UTF-8 on Linux) and nothing here depends on the locale.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// Replaces every occurrence of `search` in `line` by `replacement`, matching without regard to the case
// of a-z and keeping the case of everything it leaves alone.
//   SostStrExt("Dir dir DIR", "dir", "x") == "x x x"
//   SostStrExt("%$abc", "$", "name")      == "%nameabc"
// See Substitution.cpp for how text that a replacement brings in is matched again, and for the budget
// of such replacements that a line gets.
std::string SostStrExt(std::string_view line, std::string_view search, std::string_view replacement);

// How many replacements of text that earlier replacements brought in (a cascade, see SostStrExt) are
// still allowed; one budget can be shared by all lines of a text, so that many lines cannot multiply
// the time that one line may take.
class CascadeBudget {
public:
    explicit CascadeBudget(std::size_t replacements) : left_(replacements) { }

    // What a whole text of `textBytes` bytes gets: 1,000,000 + 4 * textBytes replacements, as much as one
    // line of that length (and each line still no more than its own).
    static CascadeBudget forText(std::size_t textBytes);

    std::size_t left() const { return left_; }
    void spend(std::size_t replacements) { left_ -= replacements < left_ ? replacements : left_; }

private:
    std::size_t left_;
};

// SostStrExt with a shared budget: the cascade in `line` may spend no more than the line's own budget
// and no more than `budget` has left, and it takes what it spent from `budget`. A line whose cascade
// does not end within that gives every occurrence replaced once (as one beyond its own budget does),
// so the result is SostStrExt's wherever the shared budget does not run out.
std::string SostStrExt(
    std::string_view line, std::string_view search, std::string_view replacement, CascadeBudget& budget);

// Receives a line that Replace changed: its index (from 0), where it starts in the text, its length
// (line break not included) and its new text, which the receiver may keep.
using LineChanged = std::function<void(
    std::size_t lineIndex, std::size_t lineStart, std::size_t lineLength, std::string&& newText)>;

struct TextReplaceResult {
    std::size_t changedLines = 0;
    bool stopped = false; // `cancel` was set: the lines after the last reported one were not looked at
};

// Replace over one text without a string per line: runs SostStrExt with `budget` over each line of
// `text` and calls `onChanged` for each line whose result differs, in order. Lines end at "\n"; a "\r"
// right before it belongs to the line break, while any other "\r" is an ordinary character of its
// line; the empty piece after a final line break is no line. Every few thousand lines the bytes of
// `text` looked at since the last time are added to `bytesDone` (so that the calls for several parts of
// one text can share it) and `cancel` is read; once it is set, the work stops.
TextReplaceResult ReplaceInText(std::string_view text, std::string_view search, std::string_view replacement,
    CascadeBudget& budget, const LineChanged& onChanged, const std::atomic<bool>* cancel = nullptr,
    std::atomic<std::size_t>* bytesDone = nullptr);

} // namespace engine
