/*
 * Builds a script by repeating body lines for each file, with the wildcards replaced by parts of
 * the file's name, between fixed head and tail lines. readBody finds the wildcards and how each
 * stands towards quotes, BodyBlock cuts the lines once into literals and uses, and FileValues
 * works out the text of the uses for one file at a time. For a file the order is fill, sizeFor,
 * then write into room of that size. The size functions take the same path without writing, and
 * the searches for awkward names share the reading and the name splitting.
 */
#include "Generation.h"

#include "ShellQuoting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace engine {

namespace {

// Goes ahead of the head when the output name has the extension WorkspaceExt. buildScript and
// linesBefore both add it, so the list of lines and the pieces agree.
constexpr std::array<std::string_view, 3> WorkspaceHeader
    = {"!Workspace", "!Version 500", "!Charset WindowsLatin1"};
// Compared byte for byte with the dot included, so "A.WOR" does not count as a workspace.
constexpr std::string_view WorkspaceExt = ".wor";

// findWildcards spells these bytes again in its search string, so a change here has to be made
// there too.
constexpr char PathWildcard = '%';
constexpr char NameWildcard = '$';
constexpr char ExtWildcard = '!';

// Where a file name splits: the folder is [0, fileStart), the bare name [fileStart, extStart) and the
// extension [extStart, end).
struct SplitPoints {
    std::size_t fileStart = 0;
    // Holds fileStart <= extStart <= size. Without a dot it equals the size, which makes the
    // extension empty.
    std::size_t extStart = 0;
};

// In Windows style ":" splits as well, so "C:x.tab" has the folder "C:", while "/" does not split
// a name here.
bool isDelimiter(char c, PathStyle style)
{
    return style == PathStyle::Windows ? c == '\\' || c == ':' : c == '/';
}

// One backward pass over the file part, in which the last dot before any delimiter starts the extension.
SplitPoints splitPointsOf(std::string_view fileName, PathStyle style)
{
    // Both begin at the end: extStart still equal to the size means that no dot has been met yet.
    SplitPoints at{fileName.size(), fileName.size()};
    for (; at.fileStart > 0; --at.fileStart) {
        const char c = fileName[at.fileStart - 1];
        if (isDelimiter(c, style))
            break;
        // Going backwards, the first dot met wins: "a.tar.gz" gives extStart 5, so the name is
        // "a.tar" and the extension ".gz". A leading dot counts too, so ".profile" has an empty
        // name and is all extension.
        if (c == '.' && at.extStart == fileName.size())
            at.extStart = at.fileStart - 1;
    }
    return at;
}

// Views into the split name, valid as long as that name's text is.
struct PartViews {
    std::string_view path, name, ext;
};

PartViews partViewsOf(std::string_view fileName, SplitPoints at)
{
    return {fileName.substr(0, at.fileStart), fileName.substr(at.fileStart, at.extStart - at.fileStart),
        fileName.substr(at.extStart)};
}

// Copies `text` to `to` and returns the end of the copy. Most pieces of a script are a few bytes long:
// two fixed-size moves that may overlap copy them without a call to memcpy, which here took a fifth of
// the time of writing a whole script's text. An empty view (which may hold a null pointer, never to be handed to
// memcpy) copies nothing.
char* put(char* to, std::string_view text)
{
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        // For 8 to 16 bytes the second move ends at the last byte and may write some bytes twice:
        // with n = 11 the moves cover 0 to 7 and 3 to 10. Neither goes outside the text.
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        // The same for 4 to 7 bytes: with n = 6 the moves cover 0 to 3 and 2 to 5.
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        // For 1 to 3 bytes the indexes 0, n / 2 and n - 1 reach each byte: 0, 0, 0 for one, 0, 1,
        // 1 for two and 0, 1, 2 for three.
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
    return to + n;
}


// What a wildcard stands for.
enum class Slot : std::uint8_t {
    Path, // %
    Name, // $
    Ext, // !
    Full, // {}
    NoExt, // {.}
    Base, // {/}
    Dir, // {//}
    Bare, // {/.}
    Number, // {#}
    ExtNoDot, // {+.}
};
// One more than the last Slot value. Arrays are indexed by Slot and BodyBlock keeps a mask bit for
// each, so a new slot needs this raised as well as a case in slotText.
constexpr std::size_t SlotCount = 10;

// No text here is the beginning of another, since each ends at its single "}", so the first match
// is the right one in whatever order they stand.
constexpr std::array<std::pair<std::string_view, Slot>, 7> Placeholders = {{{"{}", Slot::Full},
    {"{.}", Slot::NoExt}, {"{/}", Slot::Base}, {"{//}", Slot::Dir}, {"{/.}", Slot::Bare}, {"{#}", Slot::Number},
    {"{+.}", Slot::ExtNoDot}}};

// {//}: dirname's folder. Trailing separators do not count; "." when there is no folder; the first
// separator when only separators are left. A drive's ":" stays.
std::string_view folderOf(std::string_view fileName, PathStyle style)
{
    // Differs from isDelimiter: "/" separates in both styles and ":" in neither, which is how a
    // drive's colon survives the trimming.
    const auto separator = [&](char c) { return c == '/' || (style == PathStyle::Windows && c == '\\'); };
    std::size_t end = fileName.size();
    // Traced for "/a/b/": the trailing "/" goes and leaves "/a/b", the next loop drops "b" and
    // leaves "/a/", and the last trimming gives "/a".
    while (end > 0 && separator(fileName[end - 1]))
        --end;
    // Nothing but separators, as in "///", gives the first one; an empty name gives ".".
    if (end == 0)
        return fileName.empty() ? std::string_view(".") : fileName.substr(0, 1);
    while (end > 0 && !isDelimiter(fileName[end - 1], style))
        --end;
    // No delimiter was found before the last component, so the name has no folder.
    if (end == 0)
        return ".";
    while (end > 0 && separator(fileName[end - 1]))
        --end;
    // Zero here means that the folder was made of separators alone: "/a" gives "/", not an empty
    // text.
    return end == 0 ? fileName.substr(0, 1) : fileName.substr(0, end);
}

// The text that `slot` stands for in `fileName`; {#} is written into `number`.
std::string_view slotText(
    Slot slot, std::string_view fileName, SplitPoints at, PathStyle style, std::size_t n, std::array<char, 24>& number)
{
    // Apart from the number and the "." that folderOf may give, the result is a view into
    // `fileName` and lasts no longer than that text. The number's view lasts until `number` is
    // written again.
    switch (slot) {
    case Slot::Path: return fileName.substr(0, at.fileStart);
    case Slot::Name:
    case Slot::Bare: return fileName.substr(at.fileStart, at.extStart - at.fileStart);
    case Slot::Ext: return fileName.substr(at.extStart);
    case Slot::Full: return fileName;
    case Slot::NoExt: return fileName.substr(0, at.extStart);
    case Slot::Base: return fileName.substr(at.fileStart);
    case Slot::Dir: return folderOf(fileName, style);
    case Slot::Number: {
        // A 64-bit count has at most 20 digits, so the 24 bytes hold it and the error code need
        // not be looked at.
        const auto end = std::to_chars(number.data(), number.data() + number.size(), n).ptr;
        return std::string_view(number.data(), std::size_t(end - number.data()));
    }
    case Slot::ExtNoDot: {
        // Looks for the last dot of the whole name, folder included, and not for the split in
        // `at`: "a.b/c" gives "b/c", while {.} leaves that name whole.
        const std::size_t dot = fileName.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1);
    }
    }
    return {};
}

// How a name part is written where its wildcard stands.
enum class Escape : std::uint8_t {
    None,
    SingleQuotes, // "'" -> '\''
    DoubleQuotes, // "\" before "$", "`", '"' and "\"
    HereDoc, // "\" before "$", "`" and "\"
    Percent, // "%" -> "%%"
};

// How a use is to be written. addUse compares both members, so one slot may give several uses when
// its wildcards stand in different contexts.
struct Code {
    Escape escape = Escape::None;
    bool backquoted = false; // then one more "\" before each "$", "`" and "\" of what the escape gives
    bool operator==(const Code&) const = default;
};

// Must be the same set as that of Escape::HereDoc, because appendWritten applies the backquote
// layer with that escape, while addUse and fill test for these bytes to see whether a part needs
// rewriting.
constexpr std::string_view BackquoteSpecials = "$`\\";

// The bytes that an escape changes. It is empty for Escape::None, so such a use never forces a
// name to be rewritten.
std::string_view specialsOf(Escape escape)
{
    switch (escape) {
    case Escape::None: break;
    case Escape::SingleQuotes: return "'";
    case Escape::DoubleQuotes: return "$`\"\\";
    case Escape::HereDoc: return "$`\\";
    case Escape::Percent: return "%";
    }
    return {};
}

// Appends to what `out` already holds. For SingleQuotes "it's" becomes "it'\''s": the quote is
// closed, an escaped one is added and the quote is opened again. DoubleQuotes and HereDoc share
// the last branch and differ just in their specials.
void appendEscaped(std::string& out, std::string_view text, Escape escape)
{
    const std::string_view specials = specialsOf(escape);
    for (const char c : text) {
        if (specials.find(c) == std::string_view::npos)
            out.push_back(c);
        else if (escape == Escape::SingleQuotes)
            out.append("'\\''");
        else if (escape == Escape::Percent)
            out.append("%%");
        else
            out.append({'\\', c});
    }
}

void appendWritten(std::string& out, std::string_view text, Code code)
{
    if (!code.backquoted) {
        appendEscaped(out, text, code.escape);
        return;
    }
    // The inner escape has to come first, since the shell takes off the backquote layer before it
    // reads the command inside. A "$" within double quotes becomes "\$" and then "\\\$".
    std::string inner;
    appendEscaped(inner, text, code.escape);
    appendEscaped(out, inner, Escape::HereDoc);
}

// How the body is read to write names into it.
enum class Reading {
    Plain, // as they are
    ShWords, // every run of wildcards one single-quoted word (the functions without BodyOptions)
    ShByContext, // for sh, by where each wildcard stands
    // "%" is doubled, and a run of wildcards outside quotes is put in double quotes
    Cmd,
};

// The one form to which both setupOf overloads bring the public parameters, so that the builders
// need a single path. firstNumber is what {#} gives for the first file.
struct Setup {
    WildcardStyle wildcards = WildcardStyle::Classic;
    Reading reading = Reading::Plain;
    PathStyle style = NativePathStyle;
    std::size_t firstNumber = 1;
};

// With BodyOptions, quoting for sh means reading by context, so the head matters and must be
// passed along to the reading.
Setup setupOf(const BodyOptions& options)
{
    const Reading reading = options.quoting == NameQuoting::ForSh ? Reading::ShByContext
        : options.quoting == NameQuoting::ForCmd                  ? Reading::Cmd
                                                                  : Reading::Plain;
    return {options.wildcards, reading, options.pathStyle, options.firstNumber};
}

// Without BodyOptions the wildcards are the classic three, which have no number among them, so the
// 1 does not show in the output.
Setup setupOf(PathStyle style, NameQuoting quoting)
{
    const Reading reading = quoting == NameQuoting::ForSh ? Reading::ShWords
        : quoting == NameQuoting::ForCmd                  ? Reading::Cmd
                                                          : Reading::Plain;
    return {WildcardStyle::Classic, reading, style, 1};
}

// The body's wildcards, line after line, and where each stands.
struct BodyReading {
    // `at` and `slots` run in parallel: entry k of both is about the same wildcard, and so is
    // entry k of `places` or `cmdQuoted` when the reading fills it. Offsets count from the start
    // of the wildcard's own line.
    std::vector<shell::Wildcard> at;
    std::vector<Slot> slots;
    // Wildcard counts of 2, 0 and 1 on three lines give {0, 2, 2, 3}
    std::vector<std::size_t> lineFirst; // index of each line's first wildcard, and one past the last
    std::vector<shell::Place> places; // ShByContext: one per wildcard
    std::vector<bool> cmdQuoted; // Cmd: one per wildcard
    // Taken from the sh reader; the other readings leave it empty
    std::vector<shell::Finding> findings;

    // The span points into `at`, so it must not be kept while `at` grows. readBody therefore finds
    // the wildcards of the whole body before it asks for a line's.
    std::span<const shell::Wildcard> wildcardsOf(std::size_t line) const
    {
        return std::span<const shell::Wildcard>(at).subspan(
            lineFirst[line], lineFirst[line + 1] - lineFirst[line]);
    }
};

void findWildcards(std::string_view line, WildcardStyle style, BodyReading& out)
{
    // In the classic style each of the three bytes is a wildcard wherever it stands; this search
    // knows no way to write one as itself.
    if (style == WildcardStyle::Classic) {
        for (std::size_t i = line.find_first_of("%$!"); i != std::string_view::npos;
             i = line.find_first_of("%$!", i + 1)) {
            out.at.push_back({i, 1});
            out.slots.push_back(line[i] == PathWildcard ? Slot::Path
                    : line[i] == NameWildcard          ? Slot::Name
                                                       : Slot::Ext);
        }
        return;
    }
    // A "{" that begins none of the placeholders, as in "{x}", is left to the literal text.
    for (std::size_t i = line.find('{'); i != std::string_view::npos;) {
        const std::string_view rest = line.substr(i);
        std::size_t length = 0;
        for (const auto& [text, slot] : Placeholders) {
            if (rest.starts_with(text)) {
                out.at.push_back({i, text.size()});
                out.slots.push_back(slot);
                length = text.size();
                break;
            }
        }
        // Goes on behind a match, or one byte further when there was none. In "{{}" the "{" at 0
        // matches nothing, and the search from 1 then finds "{}".
        i = line.find('{', i + std::max<std::size_t>(length, 1));
    }
}

// Finds the wildcards line by line and then, for the readings that depend on quotes, goes over the
// lines again to note where each one stands. The head counts just for ShByContext. Callers that
// need no findings leave maxFindings at 0.
BodyReading readBody(const std::vector<std::string>& head, const std::vector<std::string>& body,
    WildcardStyle style, Reading reading, std::size_t maxFindings = 0)
{
    BodyReading out;
    out.lineFirst.reserve(body.size() + 1);
    for (const std::string& line : body) {
        out.lineFirst.push_back(out.at.size());
        findWildcards(line, style, out);
    }
    // The end mark makes lineFirst[l + 1] hold for the last line too.
    out.lineFirst.push_back(out.at.size());
    if (reading == Reading::ShByContext) {
        shell::ShReader reader(maxFindings);
        out.places.reserve(out.at.size());
        // The head goes through the same reader first, because a quote or here-document that it
        // leaves open affects the body. No wildcards are passed, as the head is written out as it
        // stands.
        for (const std::string& line : head)
            reader.read(line, {}, 0, out.places);
        // The body is read once but written once per file, so each repeat starts in the state
        // where the one before ended. The places found here hold for later files if that state is
        // the same as at the start, which is what the check after the loop compares.
        const shell::ShReader::State begun = reader.state();
        for (std::size_t l = 0; l < body.size(); ++l) {
            reader.read(body[l], out.wildcardsOf(l), l + 1, out.places);
            // One place for each wildcard of the line, whatever the reading made of it: a line that ends a
            // here-document is taken as a whole, and its wildcards (which the reader warns of) stand
            // outside quotes.
            out.places.resize(out.lineFirst[l + 1]);
        }
        reader.checkEndsAsBegun(begun, body.size());
        out.findings = reader.findings();
    } else if (reading == Reading::Cmd) {
        out.cmdQuoted.reserve(out.at.size());
        for (std::size_t l = 0; l < body.size(); ++l) {
            shell::readCmdLine(body[l], out.wildcardsOf(l), out.cmdQuoted);
            // Keeps one entry for each wildcard, as addLine looks them up by index; an entry added
            // here says outside quotes.
            out.cmdQuoted.resize(out.lineFirst[l + 1]);
        }
    }
    return out;
}

// Named ahead because BodyBlock's sizeFor and write take it, while FileValues::fill in turn takes
// a BodyBlock.
class FileValues;

// Body text cut at its wildcards, so that a file's lines are written in one go. Each wildcard is a use of
// a slot with a way of writing it; the same slot written the same way is one use, worked out once a file.
//   "Open \"%$!\"" plain                  -> "Open \"", path, name, ext, "\""
//   "cp {} {/.}.bak" for sh by context     -> "cp '", full (with '\''), "' '", bare (with '\''), "'.bak"
class BodyBlock {
public:
    struct Use {
        Slot slot;
        Code code;
        // How many pieces show this use; sizeFor multiplies by it
        std::size_t count = 0;
    };

    // Text taken as it is; it joins a literal piece right before it.
    void addLiteral(std::string_view text)
    {
        if (text.empty())
            return;
        // Literal text is appended to literals_ alone, so lengthening the last piece keeps its
        // bytes in one stretch. Pieces hold offsets, which stay right when literals_ moves as it
        // grows.
        if (pieces_.empty() || !pieces_.back().literal)
            pieces_.push_back({true, 0, literals_.size(), 0});
        pieces_.back().length += text.size();
        literals_.append(text);
    }

    // A wildcard met again with the same slot and code adds a piece and raises the count, but
    // makes no new use. Plain "% %" gives one use with count 2 and three pieces. A new use also
    // adds its slot to the mask and its bytes to the specials, by which fill saves work.
    void addUse(Slot slot, Code code)
    {
        std::size_t u = 0;
        while (u < uses_.size() && !(uses_[u].slot == slot && uses_[u].code == code))
            ++u;
        if (u == uses_.size()) {
            uses_.push_back({slot, code, 0});
            slotMask_ |= 1u << unsigned(slot);
            for (const char c : specialsOf(code.escape))
                addSpecial(c);
            if (code.backquoted)
                for (const char c : BackquoteSpecials)
                    addSpecial(c);
        }
        ++uses_[u].count;
        pieces_.push_back({false, u, 0, 0});
    }

    // Body line `lineIndex`, its wildcards written as `reading` says for where the body reading puts them.
    void addLine(std::string_view line, const BodyReading& body, std::size_t lineIndex, Reading reading)
    {
        // The end of the last wildcard handled: the line's text before it has been added already.
        std::size_t pos = 0;
        std::string_view closing; // the quote that ends the run of wildcards being written
        for (std::size_t k = body.lineFirst[lineIndex]; k < body.lineFirst[lineIndex + 1]; ++k) {
            const shell::Wildcard& w = body.at[k];
            // Wildcards that touch share one pair of quotes, so "%$" for sh becomes a single
            // quoted word. Where no quotes are added `closing` is empty, and the wildcards are
            // simply written one after the other.
            const bool runGoesOn = !closing.empty() && w.start == pos;
            if (!runGoesOn) {
                // The quotes of the run before must end ahead of the literal text that follows it,
                // or that text would be quoted too.
                addLiteral(closing);
                closing = {};
                addLiteral(line.substr(pos, w.start - pos));
            }
            Code code;
            std::string_view quote;
            std::string_view prefix;
            switch (reading) {
            case Reading::Plain: break;
            case Reading::ShWords:
                quote = "'";
                code.escape = Escape::SingleQuotes;
                break;
            case Reading::ShByContext: {
                const shell::Place& place = body.places[k];
                code.backquoted = place.inBackquotes;
                // The body's own backslash has already gone out as literal text. One more makes a
                // pair that stands for a backslash, where a single one would escape the quote or
                // name that follows. Within backquotes three are added, since the outer layer
                // brings four down to two.
                if (place.afterBackslash)
                    prefix = place.inBackquotes ? "\\\\\\" : "\\";
                switch (place.context) {
                case shell::Context::Unquoted:
                    quote = "'";
                    code.escape = Escape::SingleQuotes;
                    break;
                case shell::Context::DoubleQuoted: code.escape = Escape::DoubleQuotes; break;
                // The body's own quotes are around the wildcard already, so the name is escaped
                // but no quotes are added.
                case shell::Context::SingleQuoted: code.escape = Escape::SingleQuotes; break;
                case shell::Context::HereDoc: code.escape = Escape::HereDoc; break;
                // The shell expands nothing in such a here-document, so the name goes in as it is.
                case shell::Context::QuotedHereDoc: break;
                }
                break;
            }
            case Reading::Cmd:
                // Done inside and outside quotes, as a batch file takes "%%" for one "%" in both.
                code.escape = Escape::Percent;
                if (!body.cmdQuoted[k])
                    quote = "\"";
                break;
            }
            // Just the first wildcard of a run opens the quotes, and the added backslashes must
            // come before them.
            if (!runGoesOn) {
                addLiteral(prefix);
                addLiteral(quote);
                closing = quote;
            }
            addUse(body.slots[k], code);
            pos = w.start + w.length;
        }
        // Ends a run that reaches the end of the line, or the last run before the remaining text.
        // A line without wildcards becomes one literal.
        addLiteral(closing);
        addLiteral(line.substr(pos));
    }

    const std::vector<Use>& uses() const { return uses_; }
    std::uint32_t slotMask() const { return slotMask_; }
    // The bytes that some use writes otherwise than as they are.
    std::string_view specials() const { return specials_; }
    // Whether `text` holds one of them: one memchr for one byte, else a look-up per byte (find_first_of
    // would run a search of the set for each byte).
    bool holdsSpecial(std::string_view text) const
    {
        // With no specials the answer is no for every name, so plain bodies always take the short
        // way in fill.
        if (specials_.size() <= 1)
            return !specials_.empty() && text.find(specials_[0]) != std::string_view::npos;
        for (const char c : text)
            if (isSpecial_[static_cast<unsigned char>(c)])
                return true;
        return false;
    }

    // Both index `values` by use number, so it must have been filled last for this same block.
    // write puts out exactly as many bytes as sizeFor counts, and `to` needs at least that much
    // room.
    std::size_t sizeFor(const FileValues& values) const;
    char* write(char* to, const FileValues& values) const;

private:
    // Keeps the two forms in step: the string, free of duplicates, tells how many specials there
    // are, and the table answers for a single byte.
    void addSpecial(char c)
    {
        if (specials_.find(c) == std::string::npos)
            specials_.push_back(c);
        // Without the cast a byte above 127 would be a negative index where char is signed.
        isSpecial_[static_cast<unsigned char>(c)] = true;
    }

    struct Piece {
        bool literal;
        std::size_t use; // for a use
        std::size_t offset, length; // in literals_, for a literal
    };
    // The literal pieces end to end, each stored once
    std::string literals_;
    std::vector<Piece> pieces_;
    std::vector<Use> uses_;
    std::uint32_t slotMask_ = 0;
    std::string specials_;
    std::array<bool, 256> isSpecial_{};
};

// The text of each of a block's uses for one file. Kept from file to file, so that its room is made once.
class FileValues {
public:
    FileValues() = default;
    // values_ may point into this object's own store_ and number_, so the views of a copy would
    // still point into the original.
    FileValues(const FileValues&) = delete;
    FileValues& operator=(const FileValues&) = delete;

    // Works out the text of each of the block's uses for one file. Parts that need no rewriting
    // stay views into `fileName`, which must therefore outlive the reading of the values; the next
    // call replaces them all.
    void fill(const BodyBlock& block, std::string_view fileName, SplitPoints at, PathStyle style, std::size_t number)
    {
        const auto& uses = block.uses();
        values_.resize(uses.size());
        std::array<std::string_view, SlotCount> text;
        // Slots that the block does not use are left empty and cost nothing.
        for (std::size_t s = 0; s < SlotCount; ++s)
            if (block.slotMask() & (1u << s))
                text[s] = slotText(Slot(s), fileName, at, style, number, number_);
        // Testing the whole name once is enough, since the parts are cut from it. The exceptions
        // are the digits of {#} and the "." of {//}, and none of those bytes is ever a special.
        if (!block.holdsSpecial(fileName)) {
            for (std::size_t u = 0; u < uses.size(); ++u)
                values_[u] = text[std::size_t(uses[u].slot)];
            return;
        }
        store_.clear();
        // npos marks a use that is not rewritten, which the last loop passes over.
        starts_.assign(uses.size(), std::string::npos);
        ends_.resize(uses.size());
        for (std::size_t u = 0; u < uses.size(); ++u) {
            const std::string_view raw = text[std::size_t(uses[u].slot)];
            const Code code = uses[u].code;
            std::string needs(specialsOf(code.escape));
            if (code.backquoted)
                needs += BackquoteSpecials;
            // A name may hold a special in a part that this use does not show, or one that this
            // use's escape leaves alone. The raw view then serves; an escape without specials
            // always ends here.
            if (raw.find_first_of(needs) == std::string_view::npos) {
                values_[u] = raw;
                continue;
            }
            // Offsets are noted instead of views because store_ may move while later uses are
            // appended.
            starts_[u] = store_.size();
            appendWritten(store_, raw, code);
            ends_[u] = store_.size();
        }
        // The store has its final size now, so views into it stay good until the next fill.
        for (std::size_t u = 0; u < uses.size(); ++u)
            if (starts_[u] != std::string::npos)
                values_[u] = std::string_view(store_).substr(starts_[u], ends_[u] - starts_[u]);
    }

    std::string_view operator[](std::size_t use) const { return values_[use]; }

private:
    std::vector<std::string_view> values_;
    std::string store_;
    // Ranges in store_; ends_ has meaning just where starts_ is not npos
    std::vector<std::size_t> starts_, ends_;
    std::array<char, 24> number_{};
};

// Counts by use and not by piece. Plain "cp % %.bak" has 8 literal bytes and one use with count 2,
// so a folder of 3 bytes gives 8 + 2 * 3 = 14.
std::size_t BodyBlock::sizeFor(const FileValues& values) const
{
    std::size_t size = literals_.size();
    for (std::size_t u = 0; u < uses_.size(); ++u)
        size += uses_[u].count * values[u].size();
    return size;
}

char* BodyBlock::write(char* to, const FileValues& values) const
{
    for (const Piece& piece : pieces_)
        to = put(to, piece.literal ? std::string_view(literals_).substr(piece.offset, piece.length) : values[piece.use]);
    return to;
}

// Stands in for a head where none is read, as an object to which headToRead can return a
// reference.
const std::vector<std::string> NoLines;

// The head as the reading for sh needs it: only when it reads by context.
const std::vector<std::string>& headToRead(const std::vector<std::string>& head, const Setup& setup)
{
    return setup.reading == Reading::ShByContext ? head : NoLines;
}

// All body lines of one file, line breaks included.
BodyBlock bodyBlock(const std::vector<std::string>& head, const std::vector<std::string>& body,
    std::string_view lineBreak, const Setup& setup)
{
    const BodyReading reading = readBody(headToRead(head, setup), body, setup.wildcards, setup.reading);
    BodyBlock block;
    for (std::size_t l = 0; l < body.size(); ++l) {
        block.addLine(body[l], reading, l, setup.reading);
        // Joins the literal before it, and the next line's opening text joins in turn, which keeps
        // the pieces few.
        block.addLiteral(lineBreak);
    }
    return block;
}

} // namespace

// Looks at the extension after the last delimiter alone, so a folder called "x.wor" has no effect,
// while a file named just ".wor" counts.
bool IsWorkspaceName(std::string_view outputName, PathStyle style)
{
    return partViewsOf(outputName, splitPointsOf(outputName, style)).ext == WorkspaceExt;
}

// Joined in order, the three parts give the name back: "/tmp/a.b.tab" splits into "/tmp/", "a.b"
// and ".tab". They are copies, so they may outlive `fileName`.
FileNameParts SplitFileName(std::string_view fileName, PathStyle style)
{
    const PartViews parts = partViewsOf(fileName, splitPointsOf(fileName, style));
    return {std::string(parts.path), std::string(parts.name), std::string(parts.ext)};
}

namespace {

// Gives one string per line without line breaks, so each body line gets a block of its own, where
// the sizes and pieces use one block for the whole body.
std::vector<std::string> buildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, const Setup& setup)
{
    const bool header = IsWorkspaceName(outputName, setup.style);
    std::vector<std::string> lines;
    // The exact number of lines, so the list does not move while it is filled.
    lines.reserve(
        (header ? WorkspaceHeader.size() : 0) + head.size() + files.size() * body.size() + tail.size());
    if (header)
        lines.insert(lines.end(), WorkspaceHeader.begin(), WorkspaceHeader.end());
    lines.insert(lines.end(), head.begin(), head.end());

    const BodyReading reading = readBody(headToRead(head, setup), body, setup.wildcards, setup.reading);
    std::vector<BodyBlock> blocks(body.size());
    for (std::size_t l = 0; l < body.size(); ++l)
        blocks[l].addLine(body[l], reading, l, setup.reading);
    FileValues values;
    // An empty body adds nothing for a file, so the names need not be gone through.
    for (std::size_t i = 0; i < files.size() && !blocks.empty(); ++i) {
        const SplitPoints at = splitPointsOf(files[i], setup.style);
        for (const BodyBlock& block : blocks) {
            // Filled anew for each line's block, because use numbers have meaning within one block
            // only; the split of the name is shared.
            values.fill(block, files[i], at, setup.style, setup.firstNumber + i);
            // The string is made at its final length and then written over in place.
            std::string& expanded = lines.emplace_back(block.sizeFor(values), '\0');
            block.write(expanded.data(), values);
        }
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

// The lines before the body: the workspace header, when the output is a workspace, and the head.
std::vector<std::string_view> linesBefore(
    std::string_view outputName, const std::vector<std::string>& head, PathStyle style)
{
    // Views into the constant header and into `head`, so `head` must outlive the result.
    std::vector<std::string_view> before;
    if (IsWorkspaceName(outputName, style))
        before.assign(WorkspaceHeader.begin(), WorkspaceHeader.end());
    before.insert(before.end(), head.begin(), head.end());
    return before;
}

// Counts a line break after each line, the last one included. It must stay in step with
// writeLines, whose room is measured with it.
template <typename Lines> std::size_t linesSize(const Lines& lines, std::string_view lineBreak)
{
    std::size_t size = 0;
    for (const auto& line : lines)
        size += std::string_view(line).size() + lineBreak.size();
    return size;
}

template <typename Lines> char* writeLines(char* to, const Lines& lines, std::string_view lineBreak)
{
    for (const auto& line : lines)
        to = put(put(to, line), lineBreak);
    return to;
}

std::size_t scriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& head,
    const std::vector<std::string>& body, std::string_view lineBreak, const Setup& setup)
{
    // Without body lines the files add nothing, so they are not gone through.
    if (body.empty())
        return 0;
    // The same block as in buildScriptPieces, so the sum is the number of bytes that the body
    // takes there.
    const BodyBlock block = bodyBlock(head, body, lineBreak, setup);
    FileValues values;
    std::size_t size = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        values.fill(block, files[i], splitPointsOf(files[i], setup.style), setup.style, setup.firstNumber + i);
        size += block.sizeFor(values);
    }
    return size;
}

// Hands the script on in order, so the pieces joined are the whole text. The lines of one file are
// never split between pieces, and neither are those before the body or the tail. A piece may thus
// be shorter than pieceBytes, or longer when one such part needs more.
void buildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, const Setup& setup)
{
    const std::vector<std::string_view> before = linesBefore(outputName, head, setup.style);
    const BodyBlock block = bodyBlock(head, body, lineBreak, setup);
    FileValues values;
    std::string piece;
    std::size_t used = 0;
    // Room for `bytes` more in the piece: a full piece goes out first, and a new one is at least that big.
    const auto makeRoom = [&](std::size_t bytes) {
        // With pieceBytes 100 and 40 bytes a file, two files fill 80; the third would need 120, so
        // a piece cut to 80 goes out and a new one begins.
        if (used + bytes <= piece.size())
            return;
        // Nothing written yet means nothing to hand on, so `onPiece` never gets an empty piece.
        if (used > 0) {
            piece.resize(used);
            onPiece(std::move(piece));
        }
        // Assigned afresh because the string before may have been moved from.
        piece = std::string(std::max(pieceBytes, bytes), '\0');
        used = 0;
    };
    const auto wrote = [&](const char* end) { used = std::size_t(end - piece.data()); };

    // makeRoom may replace the piece, so piece.data() has to be asked for after it, here and
    // below.
    makeRoom(linesSize(before, lineBreak));
    wrote(writeLines(piece.data() + used, before, lineBreak));
    if (!body.empty()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            values.fill(block, files[i], splitPointsOf(files[i], setup.style), setup.style, setup.firstNumber + i);
            makeRoom(block.sizeFor(values));
            wrote(block.write(piece.data() + used, values));
        }
    }
    makeRoom(linesSize(tail, lineBreak));
    wrote(writeLines(piece.data() + used, tail, lineBreak));
    // Whatever the last piece holds is cut to its used length and handed on; an empty script gives
    // no call at all.
    if (used > 0) {
        piece.resize(used);
        onPiece(std::move(piece));
    }
}

} // namespace

// For sh this overload puts each run of wildcards in single quotes without looking at quotes that
// the body has itself.
std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, PathStyle style, NameQuoting quoting)
{
    return buildScript(outputName, files, head, body, tail, setupOf(style, quoting));
}

// For sh this overload reads the head and the body first, so that a wildcard within the body's own
// quotes is escaped to suit them.
std::vector<std::string> BuildScript(std::string_view outputName, const std::vector<std::string>& files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, const BodyOptions& options)
{
    return buildScript(outputName, files, head, body, tail, setupOf(options));
}

// Together with ScriptBodySize for the same lines, style and line break, this is the total length
// that BuildScriptPieces hands on.
std::size_t ScriptFrameSize(std::string_view outputName, const std::vector<std::string>& head,
    const std::vector<std::string>& tail, std::string_view lineBreak, PathStyle style)
{
    return linesSize(linesBefore(outputName, head, style), lineBreak) + linesSize(tail, lineBreak);
}

// No head is asked for, since none of the readings without BodyOptions depends on it.
std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& body,
    std::string_view lineBreak, PathStyle style, NameQuoting quoting)
{
    return scriptBodySize(files, NoLines, body, lineBreak, setupOf(style, quoting));
}

// The head is not counted. It is needed because it sets the context of the body's wildcards, and
// with it how many bytes their escapes take.
std::size_t ScriptBodySize(std::span<const std::string_view> files, const std::vector<std::string>& head,
    const std::vector<std::string>& body, std::string_view lineBreak, const BodyOptions& options)
{
    return scriptBodySize(files, head, body, lineBreak, setupOf(options));
}

void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, PathStyle style, NameQuoting quoting)
{
    buildScriptPieces(
        outputName, files, head, body, tail, lineBreak, pieceBytes, onPiece, setupOf(style, quoting));
}

void BuildScriptPieces(std::string_view outputName, std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body,
    const std::vector<std::string>& tail, std::string_view lineBreak, std::size_t pieceBytes,
    const std::function<void(std::string&&)>& onPiece, const BodyOptions& options)
{
    buildScriptPieces(outputName, files, head, body, tail, lineBreak, pieceBytes, onPiece, setupOf(options));
}

// Gives a result for sh quoting alone; other quoting, or an `atMost` of 0, returns an empty list
// without reading the body.
std::vector<BodyWarning> BodyWarnings(const std::vector<std::string>& head,
    const std::vector<std::string>& body, const BodyOptions& options, std::size_t atMost)
{
    std::vector<BodyWarning> warnings;
    if (options.quoting != NameQuoting::ForSh || atMost == 0)
        return warnings;
    const BodyReading reading = readBody(head, body, options.wildcards, Reading::ShByContext, atMost);
    for (const shell::Finding& finding : reading.findings)
        warnings.push_back({finding.line, finding.why});
    return warnings;
}

namespace {

// For each slot, the bytes that keep a part from reaching the command as one word, by where the slot's
// wildcards stand; then the first `atMost` names whose used parts hold one.
std::vector<std::size_t> namesHolding(std::span<const std::string_view> files,
    const std::array<std::string, SlotCount>& breaking, const Setup& setup, std::size_t atMost)
{
    // Indexes into `files`, in rising order
    std::vector<std::size_t> found;
    std::array<char, 24> number{};
    for (std::size_t i = 0; i < files.size() && found.size() < atMost; ++i) {
        const SplitPoints at = splitPointsOf(files[i], setup.style);
        for (std::size_t s = 0; s < SlotCount; ++s) {
            // An empty set means that the body does not use the slot or that nothing can upset it
            // there. The number is passed over because it is made of digits.
            if (breaking[s].empty() || Slot(s) == Slot::Number)
                continue;
            const std::string_view text
                = slotText(Slot(s), files[i], at, setup.style, setup.firstNumber + i, number);
            if (text.find_first_of(breaking[s]) != std::string_view::npos) {
                found.push_back(i);
                // One such part is enough, and leaving the loop keeps an index from being listed
                // twice.
                break;
            }
        }
    }
    return found;
}

// Adds just the bytes not yet there, as several wildcards of one slot pool their sets.
void addBytes(std::string& to, std::string_view bytes)
{
    for (const char c : bytes)
        if (to.find(c) == std::string::npos)
            to.push_back(c);
}

} // namespace

// Judges names as if they were written unescaped, by where the wildcards stand for `shell`;
// options.quoting has no say. A slot used in several places takes the bytes of all of them, so a
// name is listed if it would break in any one.
std::vector<std::size_t> NamesBreakingWords(std::span<const std::string_view> files,
    const std::vector<std::string>& head, const std::vector<std::string>& body, const BodyOptions& options,
    ScriptShell shell, std::size_t atMost)
{
    const Setup setup = setupOf(options);
    const bool sh = shell == ScriptShell::Sh;
    const BodyReading reading
        = readBody(sh ? head : NoLines, body, options.wildcards, sh ? Reading::ShByContext : Reading::Cmd);
    std::array<std::string, SlotCount> breaking;
    for (std::size_t k = 0; k < reading.at.size(); ++k) {
        std::string& bytes = breaking[std::size_t(reading.slots[k])];
        if (!sh) {
            // Within quotes a '"' would end them and a "%" could start a variable; outside, the
            // bytes that part words or commands count as well.
            addBytes(bytes, reading.cmdQuoted[k] ? std::string_view("\"%") : std::string_view(" \t&|<>^(),;=%\""));
            continue;
        }
        const shell::Place& place = reading.places[k];
        switch (place.context) {
        case shell::Context::Unquoted: addBytes(bytes, " \t;&|<>()*?[\"'$`\\"); break;
        case shell::Context::DoubleQuoted: addBytes(bytes, "\"$`\\"); break;
        case shell::Context::SingleQuoted: addBytes(bytes, "'"); break;
        case shell::Context::HereDoc: addBytes(bytes, "$`\\"); break;
        case shell::Context::QuotedHereDoc: break;
        }
        // Added whatever the context, single quotes included, because the backquote layer is taken
        // off before the quotes inside are read.
        if (place.inBackquotes)
            addBytes(bytes, BackquoteSpecials);
    }
    return namesHolding(files, breaking, setup, atMost);
}

// A '"' in a part that the body uses is enough, wherever the wildcard stands, so the plain reading
// will do. If the body has just "%", a quote in the bare name is not reported.
std::vector<std::size_t> NamesUnfitForCmd(std::span<const std::string_view> files,
    const std::vector<std::string>& body, const BodyOptions& options, std::size_t atMost)
{
    const BodyReading reading = readBody(NoLines, body, options.wildcards, Reading::Plain);
    std::array<std::string, SlotCount> breaking;
    for (const Slot slot : reading.slots)
        breaking[std::size_t(slot)].assign(1, '"');
    return namesHolding(files, breaking, setupOf(options), atMost);
}

// Tests the whole name without regard to a body. With lfScript the bytes are those special to sh
// within double quotes; otherwise just the '"' counts.
std::vector<std::size_t> NamesBreakingDoubleQuotes(
    std::span<const std::string_view> files, bool lfScript, std::size_t atMost)
{
    const std::string_view breaking = lfScript ? std::string_view("\"$`\\") : std::string_view("\"");
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < files.size() && found.size() < atMost; ++i) {
        if (files[i].find_first_of(breaking) != std::string_view::npos)
            found.push_back(i);
    }
    return found;
}

} // namespace engine
