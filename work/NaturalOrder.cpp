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

// Where `a` and `b` stop being the same, moved back to the start of a run of digits they share, which
// must be read as a whole. What comes before compares equal in every respect, so it need not be read
// again; long paths in one folder share most of their characters.
qsizetype sameStart(QStringView a, QStringView b)
{
    const qsizetype shorter = qMin(a.size(), b.size());
    qsizetype k = 0;
    while (k < shorter && a[k] == b[k])
        ++k;
    const bool inDigits = (k < a.size() && isDigit(a[k])) || (k < b.size() && isDigit(b[k]));
    while (inDigits && k > 0 && isDigit(a[k - 1]))
        --k;
    return k;
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = sameStart(a, b), j = i;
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
        if (a[i] != b[j]) {
            const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
            if (x != y)
                return x < y ? -1 : 1;
        }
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
