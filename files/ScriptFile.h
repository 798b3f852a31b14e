#pragma once

// Script files on disk: bytes to text and back, the encoding a file was read with, and a save that
// never leaves a half-written file in place of the old one.

#include <QByteArray>
#include <QString>

#include <optional>

namespace scriptfile {

enum class Encoding {
    Utf8,
    Utf8WithBom,
    Windows1252, // any file that is not valid UTF-8: every byte has a character
};

// The largest file that is loaded, in bytes. A file of this size takes the output area about 22 s and
// 2 GiB to take in (bench_window, BM_LoadSaveVsQFile/256); beyond it the wait grows past any use.
inline constexpr qint64 Capacity = qint64{1} << 30;

enum class LineBreaks { CrLf, Lf };

struct Loaded {
    QByteArray text; // UTF-8
    Encoding encoding = Encoding::Utf8;
    LineBreaks lineBreaks = LineBreaks::CrLf;
};

struct LoadResult {
    std::optional<Loaded> loaded;
    QString error; // when nothing was loaded: the message for the error box
};

// True for an existing file (or a link to one); false for a folder or nothing.
bool isFile(const QString& path);

// Reads a whole script file. Refuses a file larger than Capacity ("Text exceeds memo capacity") and a
// file whose text the output area would not keep as it is (NUL bytes, or characters that the text area
// turns into line breaks).
LoadResult load(const QString& path);

QByteArray decode(QByteArrayView fileBytes, Encoding* encoding);
std::optional<QByteArray> encode(QByteArrayView utf8Text, Encoding encoding);
LineBreaks lineBreaksOf(QByteArrayView text);
QByteArray withLineBreaks(QByteArrayView text, LineBreaks style);

// Writes the bytes to a new file beside `path` and puts it in place of the old one only when all of it
// is on disk (through links, keeping the old file's permissions). An empty result means success;
// otherwise the message for the error box, and the old file is as it was.
QString save(const QString& path, QByteArrayView bytes);

} // namespace scriptfile
