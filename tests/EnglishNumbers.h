#pragma once

// The window writes numbers in the user's locale; the tests read them in English ("1,048,576"), whatever
// the machine they run on is set to.

#include <QLocale>

inline const bool englishNumbers = [] {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}();
