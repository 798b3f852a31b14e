#pragma once

// File bytes read as load() reads them, without a file: for the tests to say what a file's text must be.

#include "TextFormat.h"

#include <QByteArray>
#include <QByteArrayView>

namespace scriptfile {

// File bytes as UTF-8 text: valid UTF-8 (after an optional byte-order mark, which is dropped) as it is,
// anything else read as windows-1252, where every byte has a character and writes back as itself. The
// encoding found goes to `encoding` unless it is null.
QByteArray decode(QByteArrayView fileBytes, Encoding* encoding);

} // namespace scriptfile
