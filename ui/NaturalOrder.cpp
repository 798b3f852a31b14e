#include "NaturalOrder.h"

#include <algorithm>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The run of digits that starts at `from`, without its leading zeros.
struct Number {
    qsizetype zeros = 0; // leading zeros skipped
    QStringView digits;
    qsizetype end = 0; // index after the run
};

Number numberAt(QStringView text, qsizetype from)
{
    Number number;
    qsizetype i = from;
    while (i < text.size() && text[i] == u'0')
        ++i;
    number.zeros = i - from;
    const qsizetype first = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    number.digits = text.sliced(first, i - first);
    number.end = i;
    return number;
}

// More digits make a larger number; the same count compares digit by digit.
int compareNumbers(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    qsizetype zerosTie = 0; // which side had more leading zeros in the first run that differed so
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const Number x = numberAt(a, i), y = numberAt(b, j);
            if (const int order = compareNumbers(x.digits, y.digits))
                return order;
            if (zerosTie == 0)
                zerosTie = x.zeros - y.zeros;
            i = x.end;
            j = y.end;
            continue;
        }
        const char32_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zerosTie != 0)
        return zerosTie < 0 ? -1 : 1;
    return a.compare(b);
}

void naturalSort(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), naturalLess);
}
