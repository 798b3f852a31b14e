#include "AreaLimits.h"

#include <algorithm>
#include <cstring>

qsizetype arealimits::longestLineOf(QByteArrayView text)
{
    qsizetype longest = 0;
    const char* const end = text.data() + text.size();
    for (const char* line = text.data(); line < end;) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', std::size_t(end - line)));
        const char* lineEnd = lf ? lf : end;
        // A lone CR also ends a line; CR is rare, so look for it only in long stretches.
        if (lineEnd - line > longest) {
            for (const char* cr;
                 (cr = static_cast<const char*>(std::memchr(line, '\r', std::size_t(lineEnd - line))));
                 line = cr + 1)
                longest = std::max(longest, qsizetype(cr - line));
            longest = std::max(longest, qsizetype(lineEnd - line));
        }
        line = lineEnd + 1;
    }
    return longest;
}
