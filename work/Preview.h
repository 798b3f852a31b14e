#pragma once

// What the Structure page's preview shows: the lines Create File writes for one file, and how large the
// whole script will be. The lines come from BuildScript over that one file, so every rule of Create File
// holds for them. The size is figured from sums over the file list, taken when the list changes, so that
// a keystroke costs the same for ten files as for a million.

#include "BatchSetup.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace preview {

// Sums over the file list: how many files, and for each part of their names (folder, bare name, extension)
// its bytes and how many of the characters it holds that quoting writes longer: "'" (sh writes '\''),
// '"', the three that a backslash guards inside double quotes ("$", "`", "\\") and "%" (cmd writes %%).
struct ListSizes {
    enum Part { Path, Name, Ext };
    enum Kind { Bytes, Quotes, DoubleQuotes, Guarded, Percents };
    std::size_t files = 0;
    std::array<std::array<std::size_t, 5>, 3> sums{}; // sums[part][kind]
};

// Goes through every name once; gives up, with what it has, once `cancel` is set.
ListSizes listSizesOf(const QStringList& files, const std::atomic<bool>* cancel = nullptr);

struct Figures {
    std::size_t files = 0;
    std::size_t bodyLines = 0; // of the body, for one file
    std::size_t lines = 0; // of the whole script: header, head, files x body lines, tail
    std::size_t bytes = 0; // of the whole script
};

// What each file adds to the script, in bytes: measured by the engine on sample names, the same for every
// list. Making them goes through the head and body a dozen times; the figures made of them take no time.
struct BodyRates {
    std::size_t frame = 0; // the header, head and tail
    std::size_t fixed = 0; // each file's body, its names' parts left out
    std::array<std::size_t, 3> perByte{}; // for each byte of a part
    std::array<std::array<std::size_t, 5>, 3> perKind{}; // for each character of a part that quoting lengthens
    std::size_t perExtraDigit = 0; // for each digit of a file's number past the first
};
BodyRates bodyRatesOf(const BatchSetup& setup);

Figures figuresOf(const BatchSetup& setup, const BodyRates& rates, const ListSizes& list);
Figures figuresOf(const BatchSetup& setup, const ListSizes& list);

// The first `most` lines of the script Create File would make if the list held `file` alone (or no file,
// when it is empty), and how many it would have.
struct ScriptStart {
    std::vector<std::string> lines;
    std::size_t total = 0;
};
ScriptStart linesFor(const BatchSetup& setup, const QString& file, std::size_t most);

} // namespace preview
