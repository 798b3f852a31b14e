#pragma once

// The order in which a file manager lists names: runs of digits compare by their value and letters
// without regard to case, so "file2" comes before "file10" and "Roads" next to "rivers".

#include <QStringList>
#include <QStringView>

// Below zero, zero or above zero as `a` sorts before, with or after `b`. Names that differ only in case
// or in leading zeros are told apart at the end, so that no two different names compare equal:
//   naturalCompare(u"file2", u"file10") < 0, naturalCompare(u"B", u"a") > 0, naturalCompare(u"a", u"A") > 0
int naturalCompare(QStringView a, QStringView b);

inline bool naturalLess(QStringView a, QStringView b)
{
    return naturalCompare(a, b) < 0;
}

// Sorts in natural order; names that compare equal keep their order.
void naturalSort(QStringList& names);
