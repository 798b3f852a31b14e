/*
 * Checks the script builder in two ways: against expected results, and for agreement between its
 * own entry points. Tables of worked examples fix how file names are split and which lines a
 * script has, and a plain expansion written here confirms body lines on random input. The later
 * random tests take the lines from BuildScript, join them with the line break and demand the same
 * bytes from the text and the pieces, and the same length from the size functions. Those tests
 * prove agreement, not content, so a change of the rules has to show up in the tables or in the
 * plain expansion.
 */
#include "EngineReference.h"
#include "RandomText.h"
#include "ScriptEngine.h"
#include "StdLines.h"

#include <QTest>

#include <random>
#include <string_view>

using engine::BuildScript;
using engine::BuildScriptText;
using engine::NameQuoting;
using engine::PathStyle;
using engine::SplitFileName;

// Qt Test keeps table cells as QVariant values, so both enums must be known to the meta-type
// system before a column or QFETCH uses them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(engine::PathStyle)
Q_DECLARE_METATYPE(engine::NameQuoting)

namespace {

// For C:\gis\roads.tab, "%$!" gives the whole file name, "$" gives roads, and "%$.MIF" gives
// C:\gis\roads.MIF, because leaving out ! drops the old extension.
const QStringList MapInfoBody{R"(Open Table "%$!" Interactive)", R"(Export "$" Into "%$.MIF" Type "MIF")"};
// Expected in front of the head when the output name ends in .wor. checkScript counts these as 3
// lines, so the two must change together.
const QStringList WorkspaceHeader{"!Workspace", "!Version 500", "!Charset WindowsLatin1"};

// The body line expanded by the plain rule, one character at a time: each wildcard written in the line
// gives its part, and for the shell each run of wildcards side by side is one single-quoted word.
std::string expandedPlainly(std::string_view line, const engine::FileNameParts& parts, NameQuoting quoting)
{
    // ForSh is the one quoting handled apart; any other value, ForCmd included, expands as
    // AsTheyAre. Callers must therefore pass just those two.
    const bool sh = quoting == NameQuoting::ForSh;
    // Nothing can be escaped inside single quotes in sh, so a quote in a name closes the word,
    // adds an escaped quote and opens the word again: it's becomes it'\''s.
    const auto quoted = [&](const std::string& part) {
        std::string out;
        for (const char c : part)
            out += c == '\'' && sh ? std::string(R"('\'')") : std::string(1, c);
        return out;
    };
    std::string out;
    // True while the previous character of the line was a wildcard, that is, while a single-quoted
    // word is open for the shell.
    bool inRun = false;
    for (const char c : line) {
        const bool wildcard = c == '%' || c == '$' || c == '!';
        // One test both opens and closes the word, as a quote is due wherever text and wildcards
        // meet. In "%$.bak" it fires before % and before the dot, but not between % and $.
        if (sh && wildcard != inRun)
            out += '\'';
        inRun = wildcard;
        // The parts go straight to the output and the loop walks over the line alone, so a
        // wildcard inside a name is never expanded again.
        if (c == '%')
            out += quoted(parts.Path);
        else if (c == '$')
            out += quoted(parts.Name);
        else if (c == '!')
            out += quoted(parts.Ext);
        else
            out += c;
    }
    // A run at the very end of the line, as in "rm -- %$!", has no following character to close
    // its word.
    if (sh && inRun)
        out += '\'';
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and calls a slot ending in _data first to fill the
// table for the slot it is named after. A new table must keep that naming, or its test finds no
// rows.
class TestGeneration : public QObject {
    Q_OBJECT

private slots:
    void splitsFileNames_data();
    void splitsFileNames();
    void buildsScripts_data();
    void buildsScripts();
    void quotesNamesForSh_data();
    void quotesNamesForSh();
    void bodyExpansionIsOnePass();
    void findsNamesBreakingDoubleQuotes();
    void textEqualsTheLinesJoined();
    void defaultOptionsChangeNothing();
    void optionsTextEqualsItsPiecesAndSize();
};

// In all rows path, name and extension joined give the file name back, so a script that writes
// "%$!" names the very same file. Keep this true for new rows.
void TestGeneration::splitsFileNames_data()
{
    // Columns come before the first row, and the values of a row must follow in the same order and
    // with the same types.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");

    const auto win = PathStyle::Windows;
    const auto posix = PathStyle::Posix;
    QTest::newRow("win plain") << R"(C:\Dati\Roads.tab)" << win << R"(C:\Dati\)"
                               << "Roads"
                               << ".tab";
    QTest::newRow("win no extension") << R"(C:\Dati\archive)" << win << R"(C:\Dati\)"
                                      << "archive"
                                      << "";
    // A dot counts only after the last separator. Otherwise the extension here would be
    // .old\archive.
    QTest::newRow("win dot in folder") << R"(C:\Dati.old\archive)" << win << R"(C:\Dati.old\)"
                                       << "archive"
                                       << "";
    QTest::newRow("win two dots") << R"(C:\x\a.b.c)" << win << R"(C:\x\)"
                                  << "a.b"
                                  << ".c";
    // The last dot starts the extension even when nothing stands before it, so the name is empty
    // rather than .cfg.
    QTest::newRow("win dot file") << R"(C:\x\.cfg)" << win << R"(C:\x\)"
                                  << ""
                                  << ".cfg";
    // With no backslash, the colon of the drive ends the path.
    QTest::newRow("win drive only") << "D:file.dwg" << win << "D:"
                                    << "file"
                                    << ".dwg";
    // A lone dot is kept as the extension; dropping it would name a different text than the one
    // given.
    QTest::newRow("win trailing dot") << R"(C:\x\a.)" << win << R"(C:\x\)"
                                      << "a"
                                      << ".";
    QTest::newRow("posix plain") << "/gis/roads.tab" << posix << "/gis/"
                                 << "roads"
                                 << ".tab";
    QTest::newRow("posix dot in folder") << "/data.old/archive" << posix << "/data.old/"
                                         << "archive"
                                         << "";
    // The same characters that split a Windows name are ordinary here: only the slash ends the
    // path, so the name keeps its colon and backslash.
    QTest::newRow("posix backslash and colon are name characters") << R"(/x/C:\a.b)" << posix << "/x/"
                                                                   << R"(C:\a)"
                                                                   << ".b";
    QTest::newRow("posix no folder") << "a.tab" << posix << ""
                                     << "a"
                                     << ".tab";
    QTest::newRow("posix empty") << "" << posix << ""
                                 << ""
                                 << "";
}

void TestGeneration::splitsFileNames()
{
    QFETCH(QString, fileName);
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    const engine::FileNameParts parts = SplitFileName(fileName.toStdString(), style);
    QCOMPARE(QString::fromStdString(parts.Path), path);
    QCOMPARE(QString::fromStdString(parts.Name), name);
    QCOMPARE(QString::fromStdString(parts.Ext), ext);
}

namespace {

// Both script tables share these columns because checkScript fetches them by name. The quoting is
// no column: the calling test passes it for the whole table.
void addScriptColumns()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QStringList>("expected");
}

// Reads the current row, so it works only when called from a test that has a table with these
// columns. A failing QCOMPARE returns from this helper alone and not from the test, which is why
// the callers do nothing after it.
void checkScript(NameQuoting quoting)
{
    QFETCH(QString, outputName);
    QFETCH(PathStyle, style);
    QFETCH(QStringList, files);
    QFETCH(QStringList, head);
    QFETCH(QStringList, body);
    QFETCH(QStringList, tail);
    QFETCH(QStringList, expected);

    const auto lines = BuildScript(
        outputName.toStdString(), toStd(files), toStd(head), toStd(body), toStd(tail), style, quoting);
    QCOMPARE(toQt(lines), expected);
    // Counts the lines from the input as well, so a wrong expected list cannot hide a lost or
    // doubled line. The first MapInfo row has 1 head line, 2 files times 2 body lines, 1 tail line
    // and 3 header lines: 9. value(0) gives an empty string when no line is expected.
    QCOMPARE(lines.size(),
        std::size_t(head.size() + files.size() * body.size() + tail.size()
            + (expected.value(0) == "!Workspace" ? 3 : 0)));

    const std::string text = BuildScriptText(outputName.toStdString(), toStd(files), toStd(head), toStd(body),
        toStd(tail), "\r\n", style, quoting);
    // The line break follows every line, the last one too, and a script without lines is an empty
    // text.
    QString joined;
    for (const QString& line : expected)
        joined += line + "\r\n";
    QCOMPARE(QString::fromStdString(text), joined);
}

} // namespace

void TestGeneration::buildsScripts_data()
{
    addScriptColumns();

    const auto win = PathStyle::Windows;
    const auto posix = PathStyle::Posix;
    const QStringList head{"Set progressbars off"};
    const QStringList tail{"Set progressbars on"};
    const QStringList winFiles{R"(C:\gis\roads.tab)", R"(D:\data\rivers.TAB)"};
    // Shared by two rows that differ in the output name alone, which shows that the name decides
    // about the header and nothing else. The extension .TAB keeps its case where ! inserts it.
    const QStringList winScript{
        "Set progressbars off",
        R"(Open Table "C:\gis\roads.tab" Interactive)",
        R"(Export "roads" Into "C:\gis\roads.MIF" Type "MIF")",
        R"(Open Table "D:\data\rivers.TAB" Interactive)",
        R"(Export "rivers" Into "D:\data\rivers.MIF" Type "MIF")",
        "Set progressbars on",
    };
    QTest::newRow("mapinfo example, windows") << R"(C:\gis\tab2mif.wor)" << win << winFiles << head
                                              << MapInfoBody << tail << WorkspaceHeader + winScript;
    QTest::newRow("txt name has no header")
        << R"(C:\gis\tab2mif.txt)" << win << winFiles << head << MapInfoBody << tail << winScript;
    QTest::newRow("mapinfo example, posix")
        << "/gis/tab2mif.wor" << posix << QStringList{"/gis/roads.tab", "/data/rivers.TAB"} << head
        << MapInfoBody << tail
        << WorkspaceHeader
            + QStringList{"Set progressbars off", R"(Open Table "/gis/roads.tab" Interactive)",
                R"(Export "roads" Into "/gis/roads.MIF" Type "MIF")",
                R"(Open Table "/data/rivers.TAB" Interactive)",
                R"(Export "rivers" Into "/data/rivers.MIF" Type "MIF")", "Set progressbars on"};

    // Splits into /a/, b and .c, which explains the short results below.
    const QStringList one{"/a/b.c"};
    // The ending may be the whole output name. The file adds nothing, since there is no body line
    // to repeat for it.
    QTest::newRow(".wor alone") << ".wor" << posix << one << QStringList() << QStringList() << QStringList()
                                << WorkspaceHeader;
    // The ending must match exactly: a blank after it, or capitals as in the next row, means no
    // header.
    QTest::newRow(".wor and a blank")
        << "x.wor " << posix << one << QStringList{"h"} << QStringList() << QStringList() << QStringList{"h"};
    QTest::newRow(".WOR") << "x.WOR" << posix << one << QStringList{"h"} << QStringList() << QStringList()
                          << QStringList{"h"};
    QTest::newRow("empty body") << "x.txt" << posix << QStringList{"/a", "/b", "/c"} << QStringList{"h"}
                                << QStringList() << QStringList{"t"} << QStringList{"h", "t"};
    // Wildcards are expanded in the body alone, so the % and ! of head and tail stay. The empty
    // body line still yields one empty line for the file, before the b that comes from $.
    QTest::newRow("empty lines and wildcards in head and tail kept")
        << "x.txt" << posix << one << QStringList{"%", ""} << QStringList{"", "$"} << QStringList{"", "!"}
        << QStringList{"%", "", "", "b", "", "!"};
    // Files are not merged when equal, and the whole body is written for one file before the next
    // begins: echo, b.c, echo, b.c rather than both echo lines first.
    QTest::newRow("repeated file, plain body line")
        << "x" << posix << QStringList{"/a/b.c", "/a/b.c"} << QStringList() << QStringList{"echo", "$!"}
        << QStringList() << QStringList{"echo", "b.c", "echo", "b.c"};
    // Replacing the wildcards one after another over the whole line would expand the ! that came
    // in with the path. This row and the next ones catch that.
    QTest::newRow("! inside the inserted path")
        << "x" << win << QStringList{R"(C:\Old!Maps\roads.tab)"} << QStringList() << QStringList{"%$!"}
        << QStringList() << QStringList{R"(C:\Old!Maps\roads.tab)"};
    QTest::newRow("$ inside the path, ! inside the name")
        << "x" << posix << QStringList{"/m$/a!b.c"} << QStringList() << QStringList{"[%][$][!]"}
        << QStringList() << QStringList{"[/m$/][a!b][.c]"};
    const QStringList shellNames{
        "/tmp/x/wow!.txt", "/t/!!.txt", "/t/a$b!c%d.txt", "/t/dir!y/g.txt", "/t/dir$x/f.txt"};
    QTest::newRow("names with wildcards go in as they are")
        << "x" << posix << shellNames << QStringList() << QStringList{R"(rm -v "%$!")"} << QStringList()
        << QStringList{R"(rm -v "/tmp/x/wow!.txt")", R"(rm -v "/t/!!.txt")", R"(rm -v "/t/a$b!c%d.txt")",
               R"(rm -v "/t/dir!y/g.txt")", R"(rm -v "/t/dir$x/f.txt")"};
    // All three parts carry a wildcard of their own: /100%/, n$ and .x!.
    QTest::newRow("wildcards in a name stay")
        << "x" << posix << QStringList{"/100%/n$.x!"} << QStringList() << QStringList{"%|$|!"}
        << QStringList() << QStringList{"/100%/|n$|.x!"};
    QTest::newRow("dot in folder, no extension")
        << "x" << posix << QStringList{"/d.old/archive"} << QStringList() << QStringList{"<$><!>"}
        << QStringList() << QStringList{"<archive><>"};
    // Guards against a fixed limit on line length: the wildcard stands after 5000 characters and
    // must still be found.
    QTest::newRow("long line used whole")
        << "x" << posix << one << QStringList() << QStringList{QString(5000, 'x') + "$"} << QStringList()
        << QStringList{QString(5000, 'x') + "b"};
}

void TestGeneration::buildsScripts()
{
    checkScript(NameQuoting::AsTheyAre);
}

// In the first row /a b/it's.tar.gz splits into /a b/, it's.tar and .gz. "%$!" is one run and
// gives one word, while the dash in "$-!" ends the first word and a second one starts after it.
void TestGeneration::quotesNamesForSh_data()
{
    addScriptColumns();
    const auto win = PathStyle::Windows;
    const auto posix = PathStyle::Posix;
    // Each run of wildcards is one word; head and tail stay as they are.
    QTest::newRow("a run is one word, text between breaks it")
        << "x.sh" << posix << QStringList{"/a b/it's.tar.gz"} << QStringList{"set -e %"}
        << QStringList{"cp -- %$! %$.bak", "echo $-!"} << QStringList{"!"}
        << QStringList{"set -e %", R"(cp -- '/a b/it'\''s.tar.gz' '/a b/it'\''s.tar'.bak)",
               R"(echo 'it'\''s.tar'-'.gz')", "!"};
    // An empty part still gives the pair of quotes, so "[%]" becomes [''] and an argument made of
    // it would not vanish from the command. In "[$!]" the empty extension adds nothing to the word
    // of its run.
    QTest::newRow("empty parts") << "x.sh" << posix << QStringList{"noext"} << QStringList()
                                 << QStringList{"[$!]", "[%]", "[!]x"} << QStringList()
                                 << QStringList{"['noext']", "['']", "['']x"};
    QTest::newRow("hostile names stay one word")
        << "x.sh" << posix << QStringList{"/t/$(touch PWNED)`id`\\*.t", "/t/'"} << QStringList()
        << QStringList{"rm -- %$!"} << QStringList()
        << QStringList{R"(rm -- '/t/$(touch PWNED)`id`\*.t')", R"(rm -- '/t/'\''')"};
    // The quoting does not look at the text around a run: the single quotes go inside the double
    // quotes of the body line too. The header depends on the output name and not on the quoting.
    QTest::newRow("worked example keeps its header")
        << R"(C:\gis\tab2mif.wor)" << win << QStringList{R"(C:\gis\roads.tab)"}
        << QStringList{"Set progressbars off"} << MapInfoBody << QStringList{"Set progressbars on"}
        << WorkspaceHeader
            + QStringList{"Set progressbars off", R"(Open Table "'C:\gis\roads.tab'" Interactive)",
                R"(Export "'roads'" Into "'C:\gis\roads'.MIF" Type "MIF")", "Set progressbars on"};
}

void TestGeneration::quotesNamesForSh()
{
    checkScript(NameQuoting::ForSh);
}

void TestGeneration::bodyExpansionIsOnePass()
{
    // Few characters, nearly all of them wildcards, separators, dots or quotes, so that short
    // random texts often hit the awkward combinations.
    RandomText random("ab/.%$!\\:' ", 7);
    for (int i = 0; i < 20000; ++i) {
        const std::string file = random.text(10);
        const std::string line = random.text(8);
        // Two styles by two quotings: any four rounds in a row cover all four pairs.
        const PathStyle style = i % 2 ? PathStyle::Posix : PathStyle::Windows;
        const NameQuoting quoting = i % 4 < 2 ? NameQuoting::AsTheyAre : NameQuoting::ForSh;
        // The parts come from SplitFileName itself, so this test judges the expansion alone; the
        // splitting is held by its own table.
        const std::string expected = expandedPlainly(line, SplitFileName(file, style), quoting);
        // The name x brings no header, and head and tail are empty, so one file and one body line
        // must give exactly one line. The size is checked before lines[0] is read.
        const auto lines = BuildScript("x", {file}, {}, {line}, {}, style, quoting);
        QCOMPARE(lines.size(), std::size_t{1});
        if (lines[0] != expected)
            QFAIL(qPrintable(QString::fromStdString(
                "file " + file + " line " + line + ": " + lines[0] + " instead of " + expected)));
    }
}

void TestGeneration::findsNamesBreakingDoubleQuotes()
{
    const std::vector<std::string_view> names{"/a/plain.txt", R"(/a/"q".txt)", "/a/$x.txt", "/a/`id`.txt",
        R"(C:\b\c.txt)", "/a/'.txt", "/a/!%.txt"};
    using Found = std::vector<std::size_t>;
    // The results are positions in the list, counted from 0. Without the flag only the double
    // quote counts, which is name 1.
    QCOMPARE(engine::NamesBreakingDoubleQuotes(names, false, 5), Found({1}));
    // With the flag the dollar sign, the backquote and the backslash count too, since they keep a
    // meaning inside double quotes in sh. The single quote and the wildcards of names 5 and 6 do
    // not.
    QCOMPARE(engine::NamesBreakingDoubleQuotes(names, true, 5), Found({1, 2, 3, 4}));
    // The last argument limits how many positions come back; the first ones in order are kept.
    QCOMPARE(engine::NamesBreakingDoubleQuotes(names, true, 2), Found({1, 2}));
    QCOMPARE(engine::NamesBreakingDoubleQuotes({}, true, 5), Found());
}

void TestGeneration::textEqualsTheLinesJoined()
{
    // Wildcards and delimiters in names, body, head, tail and even the line break, which is taken as it is.
    const std::vector<std::string> outputNames{"x.txt", "x.wor", ""};
    // The empty break runs the lines together, and the one made of wildcards would change if the
    // builder expanded the finished text instead of the body lines.
    const std::vector<std::string> lineBreaks{"\r\n", "\n", "", "%$!"};
    RandomText random("ab/.%$!\\:'", 12);
    // The added 1 lets the count reach maxCount, and 0 is possible as well, so empty lists of
    // files, head, body and tail are covered.
    const auto randomLines = [&](std::size_t maxCount, std::size_t maxLength) {
        std::vector<std::string> lines(random.pick(maxCount + 1));
        for (std::string& line : lines)
            line = random.text(maxLength);
        return lines;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string& outputName = outputNames[random.pick(outputNames.size())];
        const std::string& lineBreak = lineBreaks[random.pick(lineBreaks.size())];
        const PathStyle style = i % 2 ? PathStyle::Posix : PathStyle::Windows;
        const NameQuoting quoting = i % 4 < 2 ? NameQuoting::AsTheyAre : NameQuoting::ForSh;
        const auto files = randomLines(4, 12);
        const auto head = randomLines(2, 6);
        const auto body = randomLines(3, 10);
        const auto tail = randomLines(2, 6);
        std::string joined;
        for (const std::string& line : BuildScript(outputName, files, head, body, tail, style, quoting))
            joined += line + lineBreak;
        QCOMPARE(BuildScriptText(outputName, files, head, body, tail, lineBreak, style, quoting), joined);

        // In pieces of any size (0 makes a piece of each file's lines): the same text. Its size, in parts
        // cut anywhere among the files: the same size.
        const std::vector<std::string_view> views(files.begin(), files.end());
        // From 0 to 39 bytes, small against many of the scripts, so that pieces often end in the
        // middle of the files.
        const std::size_t pieceBytes = random.pick(40);
        std::string pieced;
        engine::BuildScriptPieces(
            outputName, views, head, body, tail, lineBreak, pieceBytes,
            [&](std::string&& piece) {
                // An empty piece must never be handed over. QVERIFY returns from the lambda alone:
                // the test is marked as failed, but the builder carries on.
                QVERIFY(!piece.empty());
                pieced += piece;
            },
            style, quoting);
        QCOMPARE(pieced, joined);
        // May be 0 or the number of files, so one of the two parts can be empty and must then add
        // nothing to the size.
        const std::size_t cut = random.pick(views.size() + 1);
        const std::span<const std::string_view> all(views);
        // The frame is everything that does not depend on the files, so it is counted once, while
        // the body sizes of the parts simply add up.
        QCOMPARE(engine::ScriptFrameSize(outputName, head, tail, lineBreak, style)
                + engine::ScriptBodySize(all.first(cut), body, lineBreak, style, quoting)
                + engine::ScriptBodySize(all.subspan(cut), body, lineBreak, style, quoting),
            joined.size());
    }
}

void TestGeneration::defaultOptionsChangeNothing()
{
    // The worked example, and random scripts, byte for byte as without options.
    const std::vector<std::string> files{R"(C:\gis\roads.tab)", R"(D:\data\rivers.TAB)"};
    const std::vector<std::string> head{"Set progressbars off"}, tail{"Set progressbars on"};
    engine::BodyOptions options;
    // Set by hand because the other overload gets Windows too; the remaining options keep their
    // defaults, and it is those that must change nothing.
    options.pathStyle = PathStyle::Windows;
    QCOMPARE(engine::BuildScriptText(
                 R"(C:\gis\tab2mif.wor)", files, head, toStd(MapInfoBody), tail, "\r\n", options),
        engine::BuildScriptText(
            R"(C:\gis\tab2mif.wor)", files, head, toStd(MapInfoBody), tail, "\r\n", PathStyle::Windows));
    RandomText random("ab/.%$!\\:'\" {}#", 12);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::string> names{random.text(10), random.text(10)};
        const std::vector<std::string> body{random.text(10), random.text(10)};
        // The same options object serves all rounds, and nothing but the path style may be changed
        // in it, or the comparison would no longer be about the defaults.
        options.pathStyle = i % 2 ? PathStyle::Posix : PathStyle::Windows;
        QCOMPARE(BuildScript("x", names, {"h"}, body, {"t"}, options),
            BuildScript("x", names, {"h"}, body, {"t"}, options.pathStyle));
    }
}

void TestGeneration::optionsTextEqualsItsPiecesAndSize()
{
    // Bodies of shell syntax in both wildcard styles and every quoting: the lines, the text, the pieces of
    // two halves (the second numbered on from the first) and the sizes all agree.
    RandomText random("a/.%$!{}#+\\'\"`()<- \t;", 14);
    const std::vector<engine::WildcardStyle> styles{
        engine::WildcardStyle::Classic, engine::WildcardStyle::Braces};
    const std::vector<NameQuoting> quotings{NameQuoting::AsTheyAre, NameQuoting::ForSh, NameQuoting::ForCmd};
    for (int i = 0; i < 3000; ++i) {
        // The three divisions of i interlock: twelve rounds in a row cover each of the 2 x 3 x 2
        // combinations of wildcard style, quoting and path style once.
        const engine::BodyOptions options{styles[i % 2], quotings[(i / 2) % 3],
            i % 12 < 6 ? PathStyle::Posix : PathStyle::Windows, std::size_t(1 + random.pick(20))};
        // The body has at least one line here, while files and head may be empty.
        std::vector<std::string> files(random.pick(5)), head(random.pick(3)), body(1 + random.pick(3));
        for (std::string& f : files)
            f = random.text(12);
        for (std::string& l : head)
            l = random.text(8);
        for (std::string& l : body)
            l = random.text(14);
        const std::string lineBreak = i % 3 ? "\n" : "\r\n";
        std::string joined;
        for (const std::string& line : BuildScript("x.sh", files, head, body, {"t"}, options))
            joined += line + lineBreak;
        QCOMPARE(BuildScriptText("x.sh", files, head, body, {"t"}, lineBreak, options), joined);

        const std::vector<std::string_view> views(files.begin(), files.end());
        const std::span<const std::string_view> all(views);
        const std::size_t cut = random.pick(views.size() + 1);
        engine::BodyOptions second = options;
        // Numbering must not start afresh in the second half: with a first number of 5 and a cut
        // after 2 files, it goes on at 7.
        second.firstNumber = options.firstNumber + cut;
        std::string halves;
        const std::size_t pieceBytes = random.pick(30);
        // The tail is left empty, as it would otherwise stand in the middle of the joined text.
        engine::BuildScriptPieces("x.sh", all.first(cut), head, body, {}, lineBreak, pieceBytes,
            [&](std::string&& piece) { halves += piece; }, options);
        // The second half: its body read after the same head, numbered on; its own head left off.
        std::string secondHalf;
        engine::BuildScriptPieces("x.sh", all.subspan(cut), head, body, {"t"}, lineBreak, pieceBytes,
            [&](std::string&& piece) { secondHalf += piece; }, second);
        // With an empty tail the frame is just the head and its line breaks, since x.sh brings no
        // header. This is the length to cut from the second half.
        const std::size_t headSize = engine::ScriptFrameSize("x.sh", head, {}, lineBreak, options.pathStyle);
        // The second half begins with the complete head, so substr starts within the text or at
        // its end, where it gives an empty string.
        QCOMPARE(halves + secondHalf.substr(headSize), joined);
        // The head is passed to the body sizes as well, because what comes before the body can
        // affect how it is read, but its bytes are counted in the frame alone.
        QCOMPARE(engine::ScriptFrameSize("x.sh", head, {"t"}, lineBreak, options.pathStyle)
                + engine::ScriptBodySize(all.first(cut), head, body, lineBreak, options)
                + engine::ScriptBodySize(all.subspan(cut), head, body, lineBreak, second),
            joined.size());
    }
}

// Provides main without creating an application object, which these tests do not need. The moc
// file has to be included after the class, because Q_OBJECT is used in a source file and not in a
// header.
QTEST_APPLESS_MAIN(TestGeneration)
#include "tst_generation.moc"
