/*
 * Turns file bytes into UTF-8 text: the encoding is detected first, then the bytes are copied,
 * copied without their byte-order mark, or converted by the code after the switch.
 */
#include "FileDecoding.h"

#include "TextBytes.h"

namespace scriptfile {

QByteArray decode(QByteArrayView fileBytes, Encoding* encoding)
{
    const Encoding found = detail::encodingOf(fileBytes);
    if (encoding)
        *encoding = found;
    switch (found) {
    case Encoding::Utf8: return detail::copyOf(fileBytes);
    case Encoding::Utf8WithBom: return detail::copyOf(fileBytes.sliced(detail::Utf8Bom.size()));
    case Encoding::Windows1252: break;
    }
    return detail::utf8FromWindows1252(fileBytes, detail::utf8SizeOfWindows1252(fileBytes));
}

} // namespace scriptfile
