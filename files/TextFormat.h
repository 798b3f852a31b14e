#pragma once

// How a text is written to its file: its encoding and its line breaks. The file layer reads and writes
// texts in it, the output area keeps one for each text it shows or keeps for undo, and a recipe names one.

namespace scriptfile {

enum class Encoding {
    Utf8,
    Utf8WithBom,
    Windows1252, // any file that is not valid UTF-8: every byte has a character
};

enum class LineBreaks { CrLf, Lf };

} // namespace scriptfile

struct TextFormat {
    scriptfile::Encoding encoding = scriptfile::Encoding::Utf8;
    scriptfile::LineBreaks lineBreaks = scriptfile::LineBreaks::CrLf; // also what Enter types in the area
    bool operator==(const TextFormat&) const = default;
};
