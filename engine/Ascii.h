#pragma once

// Case folding of the engine: only a-z change, never a byte of 0x80 or above, whatever the locale.

#include <string>
#include <string_view>

namespace engine {

constexpr char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = asciiUpper(c);
    return upper;
}

constexpr bool hasAsciiLetter(std::string_view text)
{
    for (const char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// The first position at or after `from` where the upper-cased `haystack` holds `upperKey` (which must
// be upper-cased already), or npos.
//   findFolded("a Dir", "DIR", 0) == 2
inline std::size_t findFolded(std::string_view haystack, std::string_view upperKey, std::size_t from)
{
    if (!hasAsciiLetter(upperKey))
        return haystack.find(upperKey, from); // upper-casing cannot make or break a match
    if (upperKey.size() > haystack.size())
        return std::string_view::npos;
    const char first = upperKey.front();
    const std::size_t last = haystack.size() - upperKey.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (asciiUpper(haystack[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < upperKey.size() && asciiUpper(haystack[i + k]) == upperKey[k])
            ++k;
        if (k == upperKey.size())
            return i;
    }
    return std::string_view::npos;
}

} // namespace engine
