#pragma once

// The lines of a plain text area, as the window reads them.

#include "StdLines.h"
#include "TextArea.h"

#include <QPlainTextEdit>

inline QStringList linesOf(const QPlainTextEdit* area)
{
    return toQt(areaLines(*area->document()));
}
