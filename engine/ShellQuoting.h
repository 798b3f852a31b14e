#pragma once

// Reading a script's lines by sh's quoting rules (POSIX Shell Command Language, 2.2 Quoting, 2.6.3 Command
// Substitution, 2.7.4 Here-Document), so that each wildcard of the body learns where it stands: outside
// quotes, inside "...", inside '...', in a here-document. Names are then written for that place. Also the
// simpler reading of cmd.exe's lines, where only double quotes matter. Standard C++ only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::shell {

// Where a wildcard stands in the text that the shell reads.
enum class Context : std::uint8_t {
    Unquoted, // in a word of a command, or in a comment
    DoubleQuoted, // inside "..."
    SingleQuoted, // inside '...'
    HereDoc, // in a here-document whose delimiter is not quoted: "$", "`" and "\" are special there
    QuotedHereDoc, // in a here-document whose delimiter is quoted: its text is taken as it is
};

struct Place {
    Context context = Context::Unquoted;
    // Inside `...`: the command between the backquotes loses one backslash before "$", "`" and "\" before
    // it is read, so a name needs one more there.
    bool inBackquotes = false;
    // Right after a backslash that escapes the next character: what is written there must begin with a
    // backslash of its own for the one in the body to escape.
    bool afterBackslash = false;
};

// A wildcard in its line: where it starts and how many bytes it takes.
struct Wildcard {
    std::size_t start = 0;
    std::size_t length = 0;
};

// Something the reading found that a script's author should be told: the line (from 1) and why.
struct Finding {
    std::size_t line = 0;
    std::string why;
};

// Reads a script one line at a time, each line followed by a line feed, in time linear in its size. The
// state between lines (open quotes, command substitutions, here-documents to come) carries over.
class ShReader {
public:
    explicit ShReader(std::size_t maxFindings) : maxFindings_(maxFindings) { frames_.push_back({}); }

    // Reads `text`, whose `wildcards` (in order, not overlapping) stand for text put in later, and appends
    // the place of each wildcard to `places`. `line` is the number that findings in it give (0: findings
    // in this line are not kept).
    void read(std::string_view text, std::span<const Wildcard> wildcards, std::size_t line,
        std::vector<Place>& places);

    // The state between lines, to compare where a body ends with where it began.
    struct State;
    State state() const;
    // Adds a finding when the state now differs from `begun`: something the lines since then opened (or
    // closed) that the next run of them would find otherwise. `lastLine` is the last of those lines.
    void checkEndsAsBegun(const State& begun, std::size_t lastLine);

    const std::vector<Finding>& findings() const { return findings_; }

private:
    enum class Kind : std::uint8_t {
        Command, // the script itself, the bottom frame
        DollarParen, // $( ... )
        Backquote, // ` ... `
        DoubleQuote,
        SingleQuote,
        DollarSingle, // $' ... ' (bash)
        ParamBrace, // ${ ... }
        Arith, // $(( ... ))
        HereDoc,
    };
    struct Frame {
        Kind kind = Kind::Command;
        std::size_t depth = 0; // parentheses open inside $( ) or $(( ))
        std::size_t line = 0; // where it was opened
        std::size_t doc = 0; // for a here-document: its index in docs_
    };
    struct Doc {
        std::string delimiter;
        bool quoted = false;
        bool stripTabs = false; // <<-
        std::size_t line = 0;
    };

    void find(std::size_t line, std::string why);
    const Frame& top() const { return frames_.back(); }
    void push(Kind kind, std::size_t line) { frames_.push_back({kind, 0, line, 0}); }
    void pop();
    bool commandFrame() const;
    Place placeHere(std::size_t line);
    // Returns the index just past the here-document operator's delimiter word.
    std::size_t readHereDocDelimiter(
        std::string_view text, std::size_t i, bool stripTabs, std::span<const Wildcard> wildcards, std::size_t line);
    // Whether the line is the open here-document's last one; notes a line that a name could make so.
    bool endsHereDoc(std::string_view text, std::span<const Wildcard> wildcards, std::size_t line);
    void startNextHereDoc(std::size_t line);
    static std::string describe(const Frame& frame, const std::vector<Doc>& docs);

    std::vector<Frame> frames_;
    std::vector<Doc> docs_;
    std::size_t nextPending_ = 0; // docs_[nextPending_..] wait for the end of their command line
    std::size_t backquotes_ = 0;
    bool continued_ = false; // the last line ended in a backslash that joins the next one to it
    std::size_t maxFindings_;
    std::vector<Finding> findings_;
};

struct ShReader::State {
    std::vector<std::pair<Kind, std::string>> frames; // here-documents: with their delimiter and kind
    std::vector<std::string> pending;
    bool continued = false;
    bool operator==(const State&) const = default;
};

// cmd.exe's reading of one line: whether each wildcard stands inside double quotes (which end with the line).
// A "^" outside quotes escapes the character after it.
void readCmdLine(std::string_view text, std::span<const Wildcard> wildcards, std::vector<bool>& inQuotes);

} // namespace engine::shell
