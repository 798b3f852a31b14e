#pragma once

#include <QString>

// Gives a control the name it is known by, in code and to the tests' findChild.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
