#pragma once

// What the Structure page's preview shows: the lines Create File writes for one file, and how large the
// whole script will be. The lines come from BuildScript over that one file, so every rule of Create File
// holds for them. The size is figured from sums over the file list, taken when the list changes, so that
// a keystroke costs the same for ten files as for a million.

#include "BatchSetup.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace preview {

// Sums over the file list: how many files, the bytes of all their folders, bare names and extensions, and
// how many single quotes these hold (which quoting for sh writes as '\'').
struct ListSizes {
    std::size_t files = 0;
    std::size_t paths = 0, names = 0, exts = 0;
    std::size_t quotesInPaths = 0, quotesInNames = 0, quotesInExts = 0;
};

// Goes through every name once; gives up, with what it has, once `cancel` is set.
ListSizes listSizesOf(const QStringList& files, const std::atomic<bool>* cancel = nullptr);

struct Figures {
    std::size_t files = 0;
    std::size_t bodyLines = 0; // of the body, for one file
    std::size_t lines = 0; // of the whole script: header, head, files x body lines, tail
    std::size_t bytes = 0; // of the whole script
};

Figures figuresOf(const BatchSetup& setup, const ListSizes& list);

// The script Create File would make if the list held `file` alone (or no file, when it is empty).
std::vector<std::string> linesFor(const BatchSetup& setup, const QString& file);

} // namespace preview
