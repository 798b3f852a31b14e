#include "TextActions.h"

#include "AreaLimits.h"
#include "Progress.h"

LoadedText loadText(const QString& path, Progress& progress, const TextSink& sink)
{
    LoadedText out;
    scriptfile::LoadResult result = scriptfile::load(path);
    if (!result.loaded) {
        out.error = result.error;
        return out;
    }
    const QByteArray& text = result.loaded->text;
    out.encoding = result.loaded->encoding;
    out.lineBreaks = result.loaded->lineBreaks;
    out.size = text.size();
    out.longestLine = arealimits::longestLineOf(text);
    if (arealimits::takes(out.size, out.longestLine))
        out.made = putInPieces(text, sink, progress);
    return out;
}

ConvertedText convertLineBreaks(
    QByteArrayView text, scriptfile::LineBreaks lineBreaks, Progress& progress, const TextSink& sink)
{
    ConvertedText out;
    const QByteArray converted = scriptfile::withLineBreaks(text, lineBreaks);
    out.size = converted.size();
    out.unchanged = converted == text;
    if (!out.unchanged && arealimits::takes(out.size, 0) && !progress.cancelled())
        out.made = putInPieces(converted, sink, progress);
    return out;
}

SavedText saveText(
    const QString& path, QByteArrayView text, scriptfile::Encoding encoding, Progress& progress)
{
    SavedText out;
    // UTF-8 is written as the text stands, without a copy of it; the other encodings are made first.
    std::optional<QByteArray> encoded;
    if (encoding != scriptfile::Encoding::Utf8)
        encoded = scriptfile::encode(text, encoding);
    out.encodable = encoding == scriptfile::Encoding::Utf8 || encoded.has_value();
    // The point of no return: save() writes the new file beside the old one and renames it into place,
    // and does not stop half-way. From here Cancel is gone.
    if (!out.encodable || !progress.passPointOfNoReturn())
        return out;
    const scriptfile::SaveResult saved = scriptfile::save(path, encoded ? QByteArrayView(*encoded) : text);
    out.error = saved.error;
    out.warning = saved.warning;
    out.written = saved.error.isEmpty();
    return out;
}
