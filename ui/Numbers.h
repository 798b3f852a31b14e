#pragma once

// Numbers as the window shows them: in the user's locale, with its group separators
// (1048576 -> "1,048,576" in English, "1.048.576" in German).

#include <QLocale>
#include <QString>

inline QString withGroupSeparators(qint64 number)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(number);
}

// 1 -> "1 file", 2000 -> "2,000 files"
inline QString counted(qint64 count, const QString& one, const QString& many)
{
    return withGroupSeparators(count) + u' ' + (count == 1 ? one : many);
}
