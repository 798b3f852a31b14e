#include "Substitution.h"

#include "Ascii.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace engine {

namespace {

// Past this many bytes of text in progress a cascade of replacements is cut short (see SostStrExt).
constexpr std::size_t MaxCascadeBytes = std::size_t{64} << 20;
// How far the scan reads ahead in text that earlier replacements put in place.
constexpr std::size_t ScanWindow = 4096;

// The replacements a cascade in a line of this length may take; a whole text gets the same for its
// length (CascadeBudget::forText).
std::size_t budgetFor(std::size_t length)
{
    return 1'000'000 + 4 * length;
}
// How many lines ReplaceInText handles between two looks at its cancel flag.
constexpr std::size_t LinesBetweenChecks = 4096;

// Every occurrence of `key` (upper-cased) in `line`, found without regard to case from left to right,
// replaced once; inserted text is not looked at again. `first` is where the first one starts.
std::string replaceEachOnce(
    std::string_view line, std::string_view key, std::string_view replacement, std::size_t first)
{
    std::string out;
    out.reserve(line.size());
    std::size_t from = 0;
    for (std::size_t p = first; p != std::string_view::npos; p = findFolded(line, key, from)) {
        out.append(line, from, p - from);
        out.append(replacement);
        from = p + key.size();
    }
    out.append(line, from);
    return out;
}

// Whether a replacement can ever bring about an occurrence that was not in the line: only when part of
// it lines up with part of the key. An empty replacement joins its two neighbours, which can.
//   mayCascade("AB", "B") (a "A" in front gives "AB")   mayCascade("ABC", "xyz") == false
bool mayCascade(std::string_view key, std::string_view replacement)
{
    if (replacement.empty())
        return true;
    const auto k = static_cast<std::ptrdiff_t>(key.size());
    const auto r = static_cast<std::ptrdiff_t>(replacement.size());
    for (std::ptrdiff_t shift = 1 - k; shift < r; ++shift) { // key starts at `shift` in the replacement
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, shift);
        const std::ptrdiff_t to = std::min(r, shift + k);
        bool agrees = true;
        for (std::ptrdiff_t i = from; i < to && agrees; ++i)
            agrees = replacement[i] == key[i - shift];
        if (agrees)
            return true;
    }
    return false;
}

// Follows the replacement steps exactly. The text being built is `out` + pending + line[next..], where
//  - `out` is final up to its end as far as the search goes: no occurrence starts inside it;
//  - pending is text at or before the end of the right-most replacement: the search sees it as it is;
//  - line[next..] is the untouched rest of the line, which the search sees upper-cased.
// After a replacement at p no occurrence can start before p - L + 1 (every earlier start was already
// free of one, and text there only lost its upper-casing, which cannot create a match of an upper-case
// key), so the scan steps back L - 1 bytes, not to the start of the line.
class Cascade {
public:
    Cascade(std::string_view line, std::string_view key, std::string_view replacement)
        : line_(line), key_(key), replacement_(replacement)
    {
        out_.reserve(line.size());
    }

    // False when the steps had not come to an end after `budget` replacements.
    bool run(std::size_t budget)
    {
        while (true) {
            if (pendingSize() == 0 && !findInRestOfLine())
                return true;
            if (!findInPending())
                continue;
            replaceAtScan();
            if (++replacements_ > budget || totalSize() > MaxCascadeBytes)
                return false;
        }
    }

    std::size_t replacements() const { return replacements_; }
    std::string take() { return std::move(out_); }

private:
    std::size_t pendingSize() const { return pending_.size() - pendingStart_; }
    std::size_t totalSize() const { return out_.size() + pendingSize() + (line_.size() - next_); }
    std::string_view pendingView() const { return std::string_view(pending_).substr(pendingStart_); }

    // Moves the untouched line up to the next occurrence into `out`; false when there is none left
    // (the rest of the line is then in `out` and the result is complete).
    bool findInRestOfLine()
    {
        const std::size_t p = findFolded(line_, key_, next_);
        if (p == std::string_view::npos) {
            out_.append(line_, next_);
            next_ = line_.size();
            return false;
        }
        out_.append(line_, next_, p - next_);
        next_ = p;
        return true;
    }

    // Leaves the scan on an occurrence that starts in the pending text and returns true, or moves
    // pending text that holds none into `out` and returns false.
    bool findInPending()
    {
        if (pendingSize() == 0)
            return true; // findInRestOfLine stopped on an occurrence in the untouched line
        const std::size_t window = std::max(ScanWindow, 4 * key_.size());
        const std::string_view ahead = pendingView().substr(0, window);
        const std::size_t inside = ahead.find(key_);
        if (inside != std::string_view::npos) {
            movePendingToOut(inside);
            return true;
        }
        if (pendingSize() > window) {
            movePendingToOut(window - (key_.size() - 1));
            return false;
        }
        // An occurrence may still begin in the last L - 1 pending bytes and end in the untouched line.
        const std::size_t overlap = std::min(key_.size() - 1, pendingSize());
        std::string seam(pendingView().substr(pendingSize() - overlap));
        const std::string_view lineAhead = line_.substr(next_, key_.size() - 1);
        for (const char c : lineAhead)
            seam.push_back(asciiUpper(c));
        const std::size_t across = seam.find(key_);
        if (across != std::string::npos && across < overlap) {
            movePendingToOut(pendingSize() - overlap + across);
            return true;
        }
        movePendingToOut(pendingSize());
        return false;
    }

    void movePendingToOut(std::size_t count)
    {
        out_.append(pending_, pendingStart_, count);
        pendingStart_ += count;
        if (pendingSize() == 0) {
            pending_.clear();
            pendingStart_ = 0;
        }
    }

    // Replaces the occurrence that starts where the scan stands and steps the scan back L - 1 bytes.
    void replaceAtScan()
    {
        const std::size_t fromPending = std::min(key_.size(), pendingSize());
        pendingStart_ += fromPending;
        next_ += key_.size() - fromPending;

        const std::size_t stepBack = std::min(key_.size() - 1, out_.size());
        prependPending(std::string_view(out_).substr(out_.size() - stepBack), replacement_);
        out_.resize(out_.size() - stepBack);
    }

    // Puts a + b in front of the pending text, keeping room in front so that a long cascade does not
    // move the whole pending text for every replacement.
    void prependPending(std::string_view a, std::string_view b)
    {
        const std::size_t need = a.size() + b.size();
        if (pendingSize() == 0) {
            pending_.assign(a);
            pending_.append(b);
            pendingStart_ = 0;
            return;
        }
        if (pendingStart_ < need) {
            const std::size_t room = need + pendingSize();
            std::string grown;
            grown.reserve(room + pendingSize());
            grown.assign(room, '\0');
            grown.append(pendingView());
            pending_.swap(grown);
            pendingStart_ = room;
        }
        pendingStart_ -= need;
        std::memcpy(pending_.data() + pendingStart_, a.data(), a.size());
        std::memcpy(pending_.data() + pendingStart_ + a.size(), b.data(), b.size());
    }

    std::string_view line_;
    std::string_view key_;
    std::string_view replacement_;
    std::string out_;
    std::string pending_;
    std::size_t pendingStart_ = 0;
    std::size_t next_ = 0;
    std::size_t replacements_ = 0;
};

// A search and its replacement, made ready once for any number of lines.
class Substitution {
public:
    Substitution(std::string_view search, std::string_view replacement)
        : key_(asciiUpper(search)), replacement_(replacement),
          mayCascade_(mayCascade(key_, replacement) && replacement.find(key_) == std::string_view::npos)
    {
    }

    // The line with the replacements made, or nothing when it holds no occurrence: that costs one scan
    // and no allocation.
    std::optional<std::string> applyTo(std::string_view line, CascadeBudget& budget) const
    {
        const std::size_t first = key_.empty() ? std::string_view::npos : findFolded(line, key_, 0);
        if (first == std::string_view::npos)
            return std::nullopt;
        if (!mayCascade_)
            return replaceEachOnce(line, key_, replacement_, first);
        Cascade cascade(line, key_, replacement_);
        const bool ended = cascade.run(std::min(budgetFor(line.size()), budget.left()));
        budget.spend(cascade.replacements());
        if (ended)
            return cascade.take();
        return replaceEachOnce(line, key_, replacement_, first);
    }

    // The line's new text, or nothing when it comes out as it was.
    std::optional<std::string> changedLine(std::string_view line, CascadeBudget& budget) const
    {
        std::optional<std::string> replaced = applyTo(line, budget);
        if (replaced && *replaced == line)
            return std::nullopt;
        return replaced;
    }

private:
    std::string key_;
    std::string_view replacement_;
    bool mayCascade_;
};

// The line of `text` that starts at `start`, without its line break, and where the next one starts.
struct TextLine {
    std::string_view line;
    std::size_t next;
};

TextLine lineAt(std::string_view text, std::size_t start)
{
    const std::size_t lineFeed = text.find('\n', start);
    if (lineFeed == std::string_view::npos)
        return {text.substr(start), text.size()};
    const std::size_t end = lineFeed > start && text[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
    return {text.substr(start, end - start), lineFeed + 1};
}

} // namespace

CascadeBudget CascadeBudget::forText(std::size_t textBytes)
{
    return CascadeBudget(budgetFor(textBytes));
}

// The search runs over a copy of the line that is upper-cased after the right-most replacement made so
// far and exact before it, and restarts after every replacement; so text that a replacement brings in
// can be matched again, exactly against the upper-cased search text:
//   SostStrExt("AAB", "ab", "B") == "B"    (the first replacement gives "AB", which is found again)
//   SostStrExt("aab", "ab", "B") == "aB"   (the "a" in front was never upper-cased)
// Those steps need not come to an end: a replacement holding the upper-cased search text ("x" -> "X",
// or "%" -> a folder such as "/data/100%/") brings it back for ever, and some lines take a number of
// replacements exponential in their length. So the result is the one the steps give whenever they end
// within a budget of 1,000,000 + 4 * line length replacements and 64 MiB of text; otherwise, and at once
// for a replacement that holds the upper-cased search text, it is every occurrence in the original line,
// found without regard to case from left to right, replaced once, inserted text not looked at again.
// That is also what the steps give when no part of the replacement lines up with part of the search
// text, the common case, which therefore takes the short road.
std::string SostStrExt(std::string_view line, std::string_view search, std::string_view replacement)
{
    CascadeBudget ownBudget(budgetFor(line.size()));
    return SostStrExt(line, search, replacement, ownBudget);
}

std::string SostStrExt(
    std::string_view line, std::string_view search, std::string_view replacement, CascadeBudget& budget)
{
    std::optional<std::string> replaced = Substitution(search, replacement).applyTo(line, budget);
    return replaced ? std::move(*replaced) : std::string(line);
}

TextReplaceResult ReplaceInText(std::string_view text, std::string_view search, std::string_view replacement,
    CascadeBudget& budget, const LineChanged& onChanged, const std::atomic<bool>* cancel,
    std::atomic<std::size_t>* bytesDone)
{
    const Substitution substitution(search, replacement);
    TextReplaceResult result;
    std::size_t reported = 0;
    const auto report = [&](std::size_t upTo) {
        if (bytesDone)
            bytesDone->fetch_add(upTo - reported, std::memory_order_relaxed);
        reported = upTo;
    };
    std::size_t index = 0;
    for (std::size_t start = 0; start < text.size(); ++index) {
        if (index % LinesBetweenChecks == 0) {
            report(start);
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                result.stopped = true;
                return result;
            }
        }
        const TextLine at = lineAt(text, start);
        if (auto replaced = substitution.changedLine(at.line, budget)) {
            onChanged(index, start, at.line.size(), std::move(*replaced));
            ++result.changedLines;
        }
        start = at.next;
    }
    report(text.size());
    return result;
}

} // namespace engine
