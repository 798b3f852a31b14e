/*
 * Walks a script's lines byte by byte with a stack of frames for the quotes, substitutions and
 * here-documents now open, the top one deciding how the next byte is read. read() pushes and pops
 * frames, and placeHere() turns the stack into a wildcard's place. The stack, the here-documents
 * still to come and a trailing backslash carry over between calls, so lines must be read in script
 * order. Doubts go through find() into one capped list. To test whether a body can be repeated,
 * take state() before its lines, read them, then call checkEndsAsBegun(). readCmdLine() stands
 * apart and keeps nothing between lines.
 */
#include "ShellQuoting.h"

#include <algorithm>

namespace engine::shell {

namespace {

// A line feed needs no test, as text comes one line at a time without it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Characters that end a word outside quotes, besides blanks.
bool isOperator(char c)
{
    return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

} // namespace

void ShReader::find(std::size_t line, std::string why)
{
    if (line == 0 || findings_.size() >= maxFindings_)
        return;
    // Two wildcards in one line with the same trouble give one finding. Only the last finding is
    // compared, so a repeat with another one in between is kept.
    if (!findings_.empty() && findings_.back().line == line && findings_.back().why == why)
        return;
    findings_.push_back({line, std::move(why)});
}

void ShReader::pop()
{
    // backquotes_ must match the Backquote frames on the stack: backquote() in read() relies on it
    // to know that it will meet one.
    if (top().kind == Kind::Backquote)
        --backquotes_;
    // The bottom Command frame stays whatever the script closes, so top() can be called at any
    // time.
    if (frames_.size() > 1)
        frames_.pop_back();
}

bool ShReader::commandFrame() const
{
    const Kind k = top().kind;
    return k == Kind::Command || k == Kind::DollarParen || k == Kind::Backquote;
}

Place ShReader::placeHere(std::size_t line)
{
    Place place;
    place.inBackquotes = backquotes_ > 0;
    // From the innermost frame outwards, the first one that settles the quoting wins. Inside
    // ${...} and $((...)) it is noted and the search goes on: a wildcard in "${x:-%}" gets a
    // finding and then counts as double-quoted. The bottom Command frame ends the search at the
    // latest.
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
        switch (frame->kind) {
        case Kind::Command:
        case Kind::DollarParen:
        case Kind::Backquote: place.context = Context::Unquoted; return place;
        case Kind::DoubleQuote: place.context = Context::DoubleQuoted; return place;
        case Kind::SingleQuote: place.context = Context::SingleQuoted; return place;
        case Kind::DollarSingle:
            find(line, "a wildcard inside $'...', which bash and dash read differently");
            place.context = Context::SingleQuoted;
            return place;
        case Kind::HereDoc:
            place.context = docs_[frame->doc].quoted ? Context::QuotedHereDoc : Context::HereDoc;
            return place;
        case Kind::ParamBrace:
            find(line, "a wildcard inside ${...}, where quotes are read in more than one way");
            break; // written as for what encloses it
        case Kind::Arith:
            find(line, "a wildcard inside $((...)), where a name is no number");
            break;
        }
    }
    return place;
}

// `i` stands just after "<<" or "<<-". The delimiter is stored with its quoting removed, and
// quoting any part of it makes the whole document quoted: both <<'EOF' and <<E\OF give the
// delimiter EOF with `quoted` set.
std::size_t ShReader::readHereDocDelimiter(
    std::string_view text, std::size_t i, bool stripTabs, std::span<const Wildcard> wildcards, std::size_t line)
{
    while (i < text.size() && isBlank(text[i]))
        ++i;
    Doc doc;
    doc.stripTabs = stripTabs;
    doc.line = line;
    // Kept apart from the delimiter's length, because <<'' is a real, empty delimiter, which an
    // empty line ends.
    bool any = false;
    auto w = std::lower_bound(wildcards.begin(), wildcards.end(), i,
        [](const Wildcard& wildcard, std::size_t at) { return wildcard.start < at; });
    while (i < text.size() && !isBlank(text[i]) && !isOperator(text[i])) {
        if (w != wildcards.end() && w->start == i) {
            find(line, "a wildcard in a here-document's delimiter");
            i += w->length;
            ++w;
            any = true;
            continue;
        }
        const char c = text[i];
        any = true;
        if (c == '\'') {
            doc.quoted = true;
            const std::size_t end = text.find('\'', i + 1);
            // Without a closing quote the rest of the line is taken.
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            doc.delimiter.append(text.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == '"') {
            doc.quoted = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Inside double quotes the backslash is dropped only before these four characters;
                // before others it is part of the delimiter.
                if (text[i] == '\\' && i + 1 < text.size()
                    && std::string_view("$`\"\\").find(text[i + 1]) != std::string_view::npos)
                    ++i;
                doc.delimiter.push_back(text[i]);
            }
            ++i;
        } else if (c == '\\') {
            doc.quoted = true;
            if (i + 1 < text.size())
                doc.delimiter.push_back(text[i + 1]);
            i += 2;
        } else {
            doc.delimiter.push_back(c);
            ++i;
        }
    }
    if (!any)
        find(line, "a here-document with no delimiter");
    else
        docs_.push_back(std::move(doc));
    // An unclosed quote or a final backslash moves `i` past the end of the text, so it is brought
    // back.
    return std::min(i, text.size());
}

// Only a line without wildcards can end the document here, as the names are not known yet. A line
// with wildcards stays document text and at most gives a finding.
bool ShReader::endsHereDoc(std::string_view text, std::span<const Wildcard> wildcards, std::size_t line)
{
    const Doc& doc = docs_[top().doc];
    std::size_t from = 0;
    if (doc.stripTabs)
        while (from < text.size() && text[from] == '\t')
            ++from;
    const std::string_view rest = text.substr(from);
    if (wildcards.empty())
        return rest == doc.delimiter;
    // The line is the delimiter for some name when its text around the wildcards fits the delimiter.
    std::size_t wildcardBytes = 0;
    for (const Wildcard& w : wildcards)
        wildcardBytes += w.length;
    const std::string_view first = rest.substr(0, wildcards.front().start - from);
    const std::string_view last = text.substr(wildcards.back().start + wildcards.back().length);
    const std::string_view delimiter = doc.delimiter;
    // With the delimiter EOF, the line "E%" is noted, since a path of "OF" would complete it,
    // while "x%" is not. The length test keeps the start and the end from sharing bytes: "A%A"
    // cannot become the delimiter "A".
    if (rest.size() - wildcardBytes <= delimiter.size() && delimiter.starts_with(first)
        && delimiter.ends_with(last))
        find(line,
            "a name could end the here-document begun on line " + std::to_string(doc.line)
                + " by making this line its delimiter");
    return false;
}

void ShReader::startNextHereDoc(std::size_t)
{
    if (nextPending_ >= docs_.size())
        return;
    // Documents are taken in the order their operators were read, so after "cat <<A <<B" the text
    // of B starts right after the line that ends A. docs_ keeps the finished ones, because frames
    // refer to them by index.
    frames_.push_back({Kind::HereDoc, 0, docs_[nextPending_].line, nextPending_});
    ++nextPending_;
}

void ShReader::read(
    std::string_view text, std::span<const Wildcard> wildcards, std::size_t line, std::vector<Place>& places)
{
    const bool joined = continued_;
    continued_ = false;
    // A line joined to the one before by a backslash is not a line of its own, so it cannot be the
    // delimiter.
    if (top().kind == Kind::HereDoc && !joined) {
        if (endsHereDoc(text, wildcards, line)) {
            // The ending line had no wildcards, so no place is owed for it. Another document
            // waiting from the same command line begins at once.
            pop();
            startNextHereDoc(line);
            return;
        }
        // Nothing is special in a quoted document, so the text need not be walked and its
        // wildcards share one context.
        if (docs_[top().doc].quoted) {
            for (std::size_t w = 0; w < wildcards.size(); ++w)
                places.push_back(placeHere(line));
            return;
        }
    }

    std::size_t w = 0;
    const auto wildcardAt = [&](std::size_t at) { return w < wildcards.size() && wildcards[w].start == at; };
    // "#" begins a comment only at the start of a word, and a joined line carries on the word
    // before it.
    bool wordStart = !joined;
    bool comment = false;
    bool backslashBefore = false;
    // A backquote ends the innermost `...` even when quotes opened inside it are still open.
    const auto backquote = [&] {
        // A second backquote closes rather than nests, so at most one Backquote frame is open at a
        // time.
        if (backquotes_ == 0) {
            push(Kind::Backquote, line);
            ++backquotes_;
            return;
        }
        bool leftOpen = false;
        // Ends at a Backquote frame, since backquotes_ is above zero here. For `echo "a` the open
        // double quote is dropped first and noted.
        while (top().kind != Kind::Backquote) {
            leftOpen = true;
            pop();
        }
        pop();
        if (leftOpen)
            find(line, "a quote or substitution left open inside backquotes");
    };
    // "$" at `i`: returns where reading goes on.
    const auto dollar = [&](std::size_t i) -> std::size_t {
        // Comes before the "{" test, because a wildcard in braces begins with "{" too. Going on at
        // i + 1 leaves the wildcard for the main loop to place.
        if (wildcardAt(i + 1)) {
            find(line, "a \"$\" right before a wildcard, which the shell reads with the name");
            return i + 1;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '(') {
            if (i + 2 < text.size() && text[i + 2] == '(' && !wildcardAt(i + 2)) {
                push(Kind::Arith, line);
                // Both parentheses are passed, so the depth counts only those opened inside.
                return i + 3;
            }
            push(Kind::DollarParen, line);
            wordStart = true;
            return i + 2;
        }
        if (next == '{') {
            push(Kind::ParamBrace, line);
            return i + 2;
        }
        const Kind k = top().kind;
        // Inside double quotes and here-documents "$'" is two ordinary characters.
        if (next == '\'' && k != Kind::DoubleQuote && k != Kind::HereDoc) {
            push(Kind::DollarSingle, line);
            return i + 2;
        }
        return i + 1;
    };
    // "\" at `i` that escapes any character (`only` empty) or only those in `only`.
    const auto backslash = [&](std::size_t i, std::string_view only) -> std::size_t {
        if (i + 1 == text.size()) {
            continued_ = true;
            return i + 1;
        }
        // The wildcard must not be skipped as the escaped character, or it would get no place; the
        // flag tells the main loop, which meets it next.
        if (wildcardAt(i + 1)) {
            backslashBefore = true;
            return i + 1;
        }
        if (only.empty() || only.find(text[i + 1]) != std::string_view::npos)
            return i + 2;
        // Here the backslash is an ordinary character, and the one after it is read for itself.
        return i + 1;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        // Tested before comments and quotes, so that a wildcard in a comment gets a place as well.
        if (wildcardAt(i)) {
            Place place = placeHere(line);
            if (backslashBefore) {
                place.afterBackslash = true;
                find(line, "a backslash right before a wildcard");
            }
            backslashBefore = false;
            places.push_back(place);
            i += wildcards[w].length;
            ++w;
            wordStart = false;
            continue;
        }
        const char c = text[i];
        if (comment) {
            // In backquotes a comment does not hide the closing backquote. Otherwise it lasts to
            // the end of the line, and a backslash there joins nothing.
            if (c == '`' && backquotes_ > 0) {
                comment = false;
                backquote();
            }
            ++i;
            continue;
        }
        switch (top().kind) {
        case Kind::Command:
        case Kind::DollarParen:
        case Kind::Backquote: {
            // Saved first, as the next line sets wordStart for the character after this one.
            const bool atWordStart = wordStart;
            wordStart = isBlank(c) || isOperator(c);
            switch (c) {
            case '\\': i = backslash(i, {}); continue;
            case '\'': push(Kind::SingleQuote, line); break;
            case '"': push(Kind::DoubleQuote, line); break;
            case '`':
                backquote();
                wordStart = true;
                break;
            case '$': i = dollar(i); continue;
            case '#': comment = atWordStart; break;
            case '(':
                // In $(a (b) c) the inner pair takes the depth to 1 and back to 0, so only the
                // last ")" closes the substitution.
                if (top().kind == Kind::DollarParen)
                    ++frames_.back().depth;
                break;
            case ')':
                if (top().kind == Kind::DollarParen) {
                    if (top().depth > 0)
                        --frames_.back().depth;
                    else
                        pop();
                }
                break;
            case '<':
                // "<<<" is tested first, as it also begins with "<<" but opens no here-document;
                // the word after it is read like any other.
                if (text.substr(i, 3) == "<<<") {
                    i += 3;
                    continue;
                }
                if (text.substr(i, 2) == "<<") {
                    const bool stripTabs = text.substr(i, 3) == "<<-";
                    i = readHereDocDelimiter(text, i + (stripTabs ? 3 : 2), stripTabs, wildcards, line);
                    while (w < wildcards.size() && wildcards[w].start < i)
                        ++w;
                    continue;
                }
                break;
            default: break;
            }
            ++i;
            continue;
        }
        case Kind::DoubleQuote:
        case Kind::HereDoc:
            if (c == '\\') {
                // A double quote is plain text in a here-document, so a backslash before it
                // escapes nothing there.
                i = backslash(i, top().kind == Kind::DoubleQuote ? "$`\"\\" : "$`\\");
                continue;
            }
            if (c == '$') {
                // "$(" pushes a command frame in which quoting starts afresh: in "$(echo "a")" the
                // inner quotes open and close a frame of their own.
                i = dollar(i);
                continue;
            }
            if (c == '`')
                backquote();
            else if (c == '"' && top().kind == Kind::DoubleQuote)
                pop();
            ++i;
            continue;
        case Kind::SingleQuote:
            if (c == '\'')
                pop();
            else if (c == '`' && backquotes_ > 0)
                backquote();
            ++i;
            continue;
        case Kind::DollarSingle:
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '\'')
                pop();
            ++i;
            continue;
        case Kind::ParamBrace:
        case Kind::Arith:
            switch (c) {
            case '\\': i = backslash(i, {}); continue;
            case '$': i = dollar(i); continue;
            case '`': backquote(); break;
            case '\'': push(Kind::SingleQuote, line); break;
            case '"': push(Kind::DoubleQuote, line); break;
            case '}':
                if (top().kind == Kind::ParamBrace)
                    pop();
                break;
            case '(':
                if (top().kind == Kind::Arith)
                    ++frames_.back().depth;
                break;
            case ')':
                if (top().kind == Kind::Arith) {
                    if (top().depth > 0) {
                        --frames_.back().depth;
                    } else {
                        pop();
                        // The closing "))" is taken as one. In $((1+(2))) the first ")" brings the
                        // depth back to 0, the second pops the frame and the third is passed here.
                        if (i + 1 < text.size() && text[i + 1] == ')')
                            ++i;
                    }
                }
                break;
            default: break;
            }
            ++i;
            continue;
        }
    }
    // A document's text starts after the line holding its operator. When that line ends in a
    // backslash or inside quotes, the document waits for a later line that ends in command text.
    if (!continued_ && nextPending_ < docs_.size() && commandFrame())
        startNextHereDoc(line);
}

ShReader::State ShReader::state() const
{
    State s;
    for (const Frame& frame : frames_)
        s.frames.emplace_back(frame.kind,
            frame.kind == Kind::HereDoc ? (docs_[frame.doc].quoted ? "'" : "") + docs_[frame.doc].delimiter
                                        : std::string());
    for (std::size_t d = nextPending_; d < docs_.size(); ++d)
        s.pending.push_back(docs_[d].delimiter);
    s.continued = continued_;
    return s;
}

// Gives the beginning of a sentence that checkEndsAsBegun() completes.
std::string ShReader::describe(const Frame& frame, const std::vector<Doc>& docs)
{
    switch (frame.kind) {
    case Kind::Command: break;
    case Kind::DollarParen: return "a \"$(\"";
    case Kind::Backquote: return "a backquote";
    case Kind::DoubleQuote: return "a double quote";
    case Kind::SingleQuote: return "a single quote";
    case Kind::DollarSingle: return "a \"$'\"";
    case Kind::ParamBrace: return "a \"${\"";
    case Kind::Arith: return "a \"$((\"";
    case Kind::HereDoc: return "a here-document that \"" + docs[frame.doc].delimiter + "\" would end";
    }
    return "nothing";
}

void ShReader::checkEndsAsBegun(const State& begun, std::size_t lastLine)
{
    const State now = state();
    if (now == begun)
        return;
    // One cause is reported, the most telling first: a joining backslash, then a frame left open,
    // then a document that never started, and last a body that closed what was open before it.
    if (now.continued) {
        find(lastLine, "the last line ends in a backslash, which joins it to the next file's first line");
        return;
    }
    if (now.frames.size() > begun.frames.size()) {
        const Frame& open = top();
        // A frame opened in a line read with number 0 has no line to show, and find() would drop
        // the finding, so the last line stands in.
        find(open.line > 0 ? open.line : lastLine,
            describe(open, docs_) + " opened here is still open at the end of the body");
        return;
    }
    if (nextPending_ < docs_.size()) {
        find(docs_[nextPending_].line, "a here-document begun here never starts: its line ends inside quotes");
        return;
    }
    find(lastLine, "the body ends elsewhere than it began (it closes a quote or here-document that the head "
                   "opened), so the next file's lines are read otherwise");
}

void readCmdLine(std::string_view text, std::span<const Wildcard> wildcards, std::vector<bool>& inQuotes)
{
    // Starts afresh with each call, since cmd.exe's double quotes end with the line.
    bool quoted = false;
    std::size_t w = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (w < wildcards.size() && wildcards[w].start == i) {
            inQuotes.push_back(quoted);
            i += wildcards[w].length;
            ++w;
            continue;
        }
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '^' && !quoted && !(w < wildcards.size() && wildcards[w].start == i + 1))
            ++i;
        ++i;
    }
}

} // namespace engine::shell
