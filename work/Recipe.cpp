#include "Recipe.h"

#include <QFile>
#include <QFileInfo>
#include "JsonScanner.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <string_view>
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

using Kind = JsonScanner::Kind;

// A recipe is read a piece of this size at a time.
constexpr qsizetype PieceBytes = qsizetype{1} << 20;

// The members that can be wrong, in the order their errors are told: the first wrong one is the message.
enum class Member { Head, Body, Tail, OutputName, LineBreaks, Encoding, Names, Wildcards, Files, Count };
constexpr std::array<const char*, std::size_t(Member::Count)> MemberKeys
    = {"head", "body", "tail", "outputName", "lineBreaks", "encoding", "names", "wildcards", "files"};

const QString ListOfLines = QStringLiteral("a list of lines");
// QTextDocument takes U+FDD0 and U+FDD1 for the start and the end of a frame, and the areas show a line
// break for each.
const QString ListOfUnbrokenLines = QStringLiteral(
    "a list of lines, none holding a line break (nor U+FDD0 or U+FDD1, which the areas take for one)");
const QString NoHalfCharacters
    = QStringLiteral("a text without half of a UTF-16 pair (\\ud800 to \\udfff on its own)");

// Whether an area would show the UTF-8 line as more than one line.
bool breaksAreaLine(std::string_view line)
{
    // LF, CR, U+2029 (paragraph separator), U+FDD0 and U+FDD1, the last three in UTF-8.
    for (const std::string_view breaking : {"\n", "\r", "\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"})
        if (line.find(breaking) != std::string_view::npos)
            return true;
    return false;
}

template <typename Table> QString oneOf(const Table& table)
{
    QStringList words;
    for (const auto& each : table)
        words << u'"' + each.second + u'"';
    return QStringLiteral("one of %1").arg(words.join(QStringLiteral(", ")));
}

ReadResult failure(QString error)
{
    return {std::nullopt, std::move(error)};
}

// Reads a recipe's JSON into a set-up as it comes, noting what is wrong with each member; a member given
// twice counts as given last, as in a JSON object.
class Reader {
public:
    explicit Reader(JsonScanner& json) : m_json(json) { }

    ReadResult read()
    {
        const Kind document = m_json.beginDocument();
        if (document == Kind::Object) {
            for (std::string key; m_json.nextMember(key);)
                member(key);
        } else {
            m_json.skip(document);
        }
        m_json.endDocument();
        if (m_json.failed())
            return failure(QStringLiteral("It is not a recipe, or it is damaged: %1 at byte %2")
                               .arg(m_json.error().errorString())
                               .arg(m_json.error().offset));
        if (document != Kind::Object || m_format != std::string_view(Format.data(), Format.size()))
            return failure(QStringLiteral("It is not a Vellisk recipe"));
        if (!m_version || *m_version < 1)
            return failure(QStringLiteral("The recipe is damaged: \"version\" should be a whole number from 1"));
        if (*m_version > Version)
            return failure(QStringLiteral("It is a recipe of version %1, from a newer Vellisk; this one reads "
                                          "recipes up to version %2")
                               .arg(*m_version)
                               .arg(Version));
        for (std::size_t i = 0; i < m_wrong.size(); ++i)
            if (!m_wrong[i].isEmpty())
                return failure(QStringLiteral("The recipe is damaged: \"%1\" should be %2")
                                   .arg(QLatin1StringView(MemberKeys[i]), m_wrong[i]));
        return {std::move(m_recipe), {}};
    }

private:
    void member(const std::string& key)
    {
        if (key == "format")
            return format();
        if (key == "version")
            return version();
        const auto known = std::find(MemberKeys.begin(), MemberKeys.end(), key);
        if (known == MemberKeys.end())
            return m_json.skip(m_json.beginValue()); // a member of a later version
        const auto which = Member(known - MemberKeys.begin());
        m_wrong[std::size_t(which)].clear();
        switch (which) {
        case Member::Head: return areaLines(which, m_recipe.head);
        case Member::Body: return areaLines(which, m_recipe.body);
        case Member::Tail: return areaLines(which, m_recipe.tail);
        case Member::OutputName: return text(which, m_recipe.outputName);
        case Member::LineBreaks: return word(which, LineBreakWords, m_recipe.format.lineBreaks);
        case Member::Encoding: return word(which, EncodingWords, m_recipe.format.encoding);
        case Member::Names: return word(which, NamesWords, m_recipe.names);
        case Member::Wildcards: return word(which, WildcardWords, m_recipe.wildcards);
        case Member::Files: return names(which, m_recipe.files.emplace());
        case Member::Count: break;
        }
    }

    void format()
    {
        const Kind kind = m_json.beginValue();
        m_format.reset();
        if (kind != Kind::String)
            return m_json.skip(kind);
        if (m_json.readString(m_text))
            m_format = m_text;
    }

    void version()
    {
        const Kind kind = m_json.beginValue();
        m_version = kind == Kind::Number ? m_json.wholeNumber() : std::nullopt;
        m_json.skip(kind);
    }

    // The lines of an area, none of which the area would show as two.
    void areaLines(Member which, std::vector<std::string>& to)
    {
        to.clear();
        eachString(which, [&](const std::string& line) {
            if (breaksAreaLine(line))
                return wrong(which, ListOfUnbrokenLines);
            to.push_back(line);
        });
    }

    void names(Member which, QStringList& to)
    {
        eachString(which, [&](const std::string& name) {
            to << QString::fromUtf8(name.data(), qsizetype(name.size()));
        });
    }

    // A list of strings, each handed to `take` as UTF-8 while the member is not found wrong.
    template <typename Take> void eachString(Member which, Take take)
    {
        const Kind kind = m_json.beginValue();
        if (kind != Kind::Array) {
            wrong(which, ListOfLines);
            return m_json.skip(kind);
        }
        while (m_json.nextElement()) {
            const Kind element = m_json.beginValue();
            if (element != Kind::String)
                wrong(which, ListOfLines);
            if (isWrong(which) || element != Kind::String) {
                m_json.skip(element);
                continue;
            }
            if (!m_json.readString(m_text))
                return;
            if (m_json.heldHalfPair())
                wrong(which, NoHalfCharacters);
            else
                take(m_text);
        }
    }

    void text(Member which, QString& to)
    {
        const Kind kind = m_json.beginValue();
        if (kind != Kind::String) {
            wrong(which, QStringLiteral("a text"));
            return m_json.skip(kind);
        }
        if (!m_json.readString(m_text))
            return;
        if (m_json.heldHalfPair())
            return wrong(which, NoHalfCharacters);
        to = QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
    }

    template <typename Table, typename E> void word(Member which, const Table& table, E& to)
    {
        const Kind kind = m_json.beginValue();
        if (kind != Kind::String) {
            wrong(which, oneOf(table));
            return m_json.skip(kind);
        }
        if (!m_json.readString(m_text))
            return;
        for (const auto& [each, word] : table) {
            if (m_text == std::string_view(word.data(), std::size_t(word.size()))) {
                to = each;
                return;
            }
        }
        wrong(which, oneOf(table));
    }

    // The first thing wrong with a member is what is told of it.
    void wrong(Member which, const QString& what)
    {
        if (!isWrong(which))
            m_wrong[std::size_t(which)] = what;
    }
    bool isWrong(Member which) const { return !m_wrong[std::size_t(which)].isEmpty(); }

    JsonScanner& m_json;
    BatchSetup m_recipe;
    std::optional<std::string> m_format;
    std::optional<qint64> m_version;
    std::array<QString, std::size_t(Member::Count)> m_wrong;
    std::string m_text; // the string read last, its buffer used again for the next
};

ReadResult tooLarge(const QString& path)
{
    return failure(scriptfile::cannotOpenMessage(
        path, QStringLiteral("It is larger than a recipe can be (%1 MiB)").arg(LargestFile >> 20)));
}

ReadResult withFileName(const QString& path, ReadResult result)
{
    if (!result.recipe)
        result.error = scriptfile::cannotOpenMessage(path, result.error);
    return result;
}

// Reading a recipe takes memory of up to about three times its file, most of it for its list of names.
// That much is asked for at once before reading, and given back untouched: a recipe too large for the
// memory left then fails with that one request (std::bad_alloc) before it starts, rather than after it
// has taken, name by name, the memory that the rest of the program needs meanwhile.
void askForMemoryToRead(qint64 fileSize)
{
    const QByteArray room(qsizetype(3 * fileSize), Qt::Uninitialized);
    Q_UNUSED(room);
}

// The recipe as scriptfile::load() gives its text, whole: for a file that is not UTF-8, which it reads as
// windows-1252 (such a recipe was written by hand, and is small).
ReadResult loadWhole(const QString& path)
{
    scriptfile::LoadResult file = scriptfile::load(path);
    if (!file.loaded)
        return failure(file.error);
    if (file.loaded->text.size() > LargestFile)
        return tooLarge(path);
    return withFileName(path, fromJson(std::move(file.loaded->text)));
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
    JsonScanner json(bytes);
    return read(json);
}

ReadResult read(JsonScanner& json)
{
    return Reader(json).read();
}

scriptfile::SaveResult save(const QString& path, const BatchSetup& recipe)
{
    return scriptfile::save(path, toJson(recipe));
}

ReadResult load(const QString& path)
{
    if (path.startsWith(QLatin1StringView(":/"))) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return failure(scriptfile::cannotOpenMessage(path, resource.errorString()));
        return fromJson(resource.readAll());
    }
    // The size first, so that a huge file is not read at all; the file is read no further than it holds,
    // and never blocks on what is not a plain file.
    if (QFileInfo(path).size() > LargestFile)
        return tooLarge(path);
    askForMemoryToRead(QFileInfo(path).size());
    scriptfile::PiecesOfFile file;
    if (const QString error = file.open(path); !error.isEmpty())
        return failure(error);
    qint64 total = 0;
    JsonScanner json(
        [&](char* into, qsizetype size) {
            const qsizetype got = total > LargestFile ? 0 : file.read(into, size);
            total += std::max<qsizetype>(got, 0);
            return got;
        },
        PieceBytes);
    ReadResult result = read(json);
    if (total > LargestFile) // it grew while it was read
        return tooLarge(path);
    if (!file.loadKeepsTheBytes())
        return loadWhole(path);
    return withFileName(path, std::move(result));
}

} // namespace recipe
