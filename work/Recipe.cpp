#include "Recipe.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>
#include <utility>

namespace recipe {

namespace {

constexpr QLatin1StringView Format("vellisk-recipe");

// The words a recipe uses for each choice, the same the window shows.
template <typename E, std::size_t N> using Words = std::array<std::pair<E, QLatin1StringView>, N>;
const Words<scriptfile::LineBreaks, 2> LineBreakWords
    = {{{scriptfile::LineBreaks::CrLf, QLatin1StringView("CR LF")},
        {scriptfile::LineBreaks::Lf, QLatin1StringView("LF")}}};
const Words<scriptfile::Encoding, 3> EncodingWords
    = {{{scriptfile::Encoding::Utf8, QLatin1StringView("UTF-8")},
        {scriptfile::Encoding::Utf8WithBom, QLatin1StringView("UTF-8 with BOM")},
        {scriptfile::Encoding::Windows1252, QLatin1StringView("windows-1252")}}};
const Words<engine::NameQuoting, 3> NamesWords
    = {{{engine::NameQuoting::AsTheyAre, QLatin1StringView("as they are")},
        {engine::NameQuoting::ForSh, QLatin1StringView("quoted for sh")},
        {engine::NameQuoting::ForCmd, QLatin1StringView("quoted for cmd")}}};
const Words<engine::WildcardStyle, 2> WildcardWords
    = {{{engine::WildcardStyle::Classic, QLatin1StringView("% $ !")},
        {engine::WildcardStyle::Braces, QLatin1StringView("{} {.} {/}")}}};

template <typename Table, typename E> QLatin1StringView wordOf(const Table& table, E value)
{
    for (const auto& [each, word] : table)
        if (each == value)
            return word;
    return table.front().second;
}

// A JSON string: the text in quotes, with what JSON cannot hold as it is escaped.
void appendString(QByteArray& out, std::string_view utf8)
{
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

void appendString(QByteArray& out, const QString& text)
{
    appendString(out, std::string_view(text.toStdString()));
}

// One member a line, and an array's strings one a line, so that a change shows as the lines it changed.
void appendMember(QByteArray& out, const char* key, const QString& value)
{
    out += QByteArray(",\n    \"") + key + "\": ";
    appendString(out, value);
}

template <typename Lines> void appendLines(QByteArray& out, const char* key, const Lines& lines)
{
    out += QByteArray(",\n    \"") + key + "\": [";
    for (std::size_t i = 0; i < std::size_t(lines.size()); ++i) {
        out += i == 0 ? "\n        " : ",\n        ";
        appendString(out, lines[i]);
    }
    out += lines.empty() ? "]" : "\n    ]";
}

// Half of a UTF-16 pair on its own: JSON can write it ("\ud800"), but no UTF-8 text holds it, so it would
// change on the way to the areas and back.
bool holdsLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Reads the members of a recipe's object into `recipe`, or says what is wrong with one of them.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : m_object(object) { }

    QString error() const { return m_error; }

    // A list of strings; for lines of an area, none may hold a line break (it would make two lines).
    void lines(const char* key, std::vector<std::string>& to)
    {
        to.clear();
        eachLine(key, true, [&](const QString& line) { to.push_back(line.toStdString()); });
    }

    void names(const char* key, QStringList& to)
    {
        to.clear();
        eachLine(key, false, [&](const QString& name) { to << name; });
    }

    void text(const char* key, QString& to)
    {
        const std::optional<QJsonValue> value = member(key);
        if (!value)
            return;
        if (!value->isString())
            return fail(key, QStringLiteral("a text"));
        if (holdsLoneSurrogate(value->toString()))
            return fail(key, NoHalfCharacters);
        to = value->toString();
    }

    template <typename Table, typename E> void word(const char* key, const Table& table, E& to)
    {
        const std::optional<QJsonValue> value = member(key);
        if (!value)
            return;
        for (const auto& [each, word] : table) {
            if (*value == QJsonValue(word)) {
                to = each;
                return;
            }
        }
        QStringList words;
        for (const auto& each : table)
            words << u'"' + each.second + u'"';
        fail(key, QStringLiteral("one of %1").arg(words.join(QStringLiteral(", "))));
    }

private:
    static inline const QString NoHalfCharacters
        = QStringLiteral("a text without half of a UTF-16 pair (\\ud800 to \\udfff on its own)");

    // A list of strings; for lines of an area, none may hold a line break (it would make two lines).
    template <typename F> void eachLine(const char* key, bool areaLines, F&& take)
    {
        const std::optional<QJsonValue> value = member(key);
        if (!value)
            return;
        if (!value->isArray())
            return fail(key, QStringLiteral("a list of lines"));
        for (const QJsonValue& line : value->toArray()) {
            if (!line.isString())
                return fail(key, QStringLiteral("a list of lines"));
            const QString text = line.toString();
            if (areaLines
                && (text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar::ParagraphSeparator)))
                return fail(key, QStringLiteral("a list of lines, none holding a line break"));
            if (holdsLoneSurrogate(text))
                return fail(key, NoHalfCharacters);
            take(text);
        }
    }

    // The member, or none when it is left out or an earlier one was wrong.
    std::optional<QJsonValue> member(const char* key) const
    {
        const QJsonValue value = m_object.value(QLatin1StringView(key));
        if (value.isUndefined() || !m_error.isEmpty())
            return std::nullopt;
        return value;
    }

    void fail(const char* key, const QString& what)
    {
        m_error
            = QStringLiteral("The recipe is damaged: \"%1\" should be %2").arg(QLatin1StringView(key), what);
    }

    const QJsonObject& m_object;
    QString m_error;
};

ReadResult failure(QString error)
{
    return {std::nullopt, std::move(error)};
}

} // namespace

QByteArray toJson(const BatchSetup& recipe)
{
    QByteArray out;
    out += "{\n    \"format\": \"";
    out += Format.data();
    out += "\",\n    \"version\": " + QByteArray::number(Version);
    appendLines(out, "head", recipe.head);
    appendLines(out, "body", recipe.body);
    appendLines(out, "tail", recipe.tail);
    appendMember(out, "outputName", recipe.outputName);
    appendMember(out, "lineBreaks", wordOf(LineBreakWords, recipe.format.lineBreaks));
    appendMember(out, "encoding", wordOf(EncodingWords, recipe.format.encoding));
    appendMember(out, "names", wordOf(NamesWords, recipe.names));
    appendMember(out, "wildcards", wordOf(WildcardWords, recipe.wildcards));
    if (recipe.files)
        appendLines(out, "files", *recipe.files);
    out += "\n}\n";
    return out;
}

ReadResult fromJson(QByteArray bytes)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    bytes = QByteArray(); // the document holds all of it now
    if (parsed.error != QJsonParseError::NoError)
        return failure(QStringLiteral("It is not a recipe, or it is damaged: %1 at byte %2")
                           .arg(parsed.errorString())
                           .arg(parsed.offset));
    const QJsonObject object = document.object();
    if (!document.isObject() || object.value(QLatin1StringView("format")) != QJsonValue(Format))
        return failure(QStringLiteral("It is not a Vellisk recipe"));
    const QJsonValue version = object.value(QLatin1StringView("version"));
    if (!version.isDouble() || version.toDouble() != double(version.toInteger()) || version.toInteger() < 1)
        return failure(QStringLiteral("The recipe is damaged: \"version\" should be a whole number from 1"));
    if (version.toInteger() > Version)
        return failure(QStringLiteral("It is a recipe of version %1, from a newer Vellisk; this one reads "
                                      "recipes up to version %2")
                           .arg(version.toInteger())
                           .arg(Version));

    BatchSetup recipe;
    Reader read(object);
    read.lines("head", recipe.head);
    read.lines("body", recipe.body);
    read.lines("tail", recipe.tail);
    read.text("outputName", recipe.outputName);
    read.word("lineBreaks", LineBreakWords, recipe.format.lineBreaks);
    read.word("encoding", EncodingWords, recipe.format.encoding);
    read.word("names", NamesWords, recipe.names);
    read.word("wildcards", WildcardWords, recipe.wildcards);
    if (object.contains(QLatin1StringView("files")))
        read.names("files", recipe.files.emplace());
    if (!read.error().isEmpty())
        return failure(read.error());
    return {std::move(recipe), {}};
}

scriptfile::SaveResult save(const QString& path, const BatchSetup& recipe)
{
    return scriptfile::save(path, toJson(recipe));
}

ReadResult load(const QString& path)
{
    const QString tooLarge
        = QStringLiteral("It is larger than a recipe can be (%1 MiB)").arg(LargestFile >> 20);
    if (path.startsWith(QLatin1StringView(":/"))) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return failure(scriptfile::cannotOpenMessage(path, resource.errorString()));
        return fromJson(resource.readAll());
    }
    // The size first, so that a huge file is not read at all; load() reads no more than it holds, and
    // never blocks on what is not a plain file.
    if (QFileInfo(path).size() > LargestFile)
        return failure(scriptfile::cannotOpenMessage(path, tooLarge));
    scriptfile::LoadResult file = scriptfile::load(path);
    if (!file.loaded)
        return failure(file.error);
    if (file.loaded->text.size() > LargestFile)
        return failure(scriptfile::cannotOpenMessage(path, tooLarge));
    ReadResult result = fromJson(std::move(file.loaded->text));
    if (!result.recipe)
        result.error = scriptfile::cannotOpenMessage(path, result.error);
    return result;
}

} // namespace recipe
