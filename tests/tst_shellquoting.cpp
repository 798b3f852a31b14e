// Names written for where their wildcards stand: scripts over hostile names run by bash and by dash, each
// command receiving exactly the name; the braces' values against GNU parallel's own; cmd's quoting; what
// the reading warns of; bad input.
#include "EngineReference.h"
#include "ScriptEngine.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using engine::BodyOptions;
using engine::NameQuoting;
using engine::WildcardStyle;

// Registers the enum with Qt's meta-type system so a test data column can carry it. The macro
// specialises a template and so has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(engine::WildcardStyle)

namespace {

// Shared by the tests that write names for sh. Tests that need another setting copy one of these
// and change a field, as warnsOfTheBody does.
const BodyOptions ShBraces{WildcardStyle::Braces, NameQuoting::ForSh, engine::PathStyle::Posix};
const BodyOptions ShClassic{WildcardStyle::Classic, NameQuoting::ForSh, engine::PathStyle::Posix};

// Each name holds something a shell or the wildcard replacement could act on: a substitution that
// would create PWNED, quotes, separators, doubled blanks, a glob, a leading dash. "100% {}.txt"
// contains a wildcard itself, which must come out as plain text and not be replaced again. No name
// holds a line break.
const QStringList HostileNames{"x$(touch PWNED).txt", R"(it's "q".txt)", "back`touch PWNED`tick.txt", "a;b.txt",
    "two  blanks.txt", "star*.txt", "-leading.txt", "wow!.txt", "a$b!c%d.txt", "100% {}.txt", "tab\there.txt",
    R"(back\slash.txt)", "$HOME.txt", R"(dir's "x"/$(touch PWNED)/n.tar.gz)", "sub dir/-n", "'.txt", "\\"};

// The parts of a name as GNU parallel defines them, by its own patterns.
QString partOf(const QString& tag, const QString& name, int number)
{
    // A copy, because QString::remove changes the string it is called on.
    QString s = name;
    if (tag == "full")
        return s;
    // Only a dot after the last slash counts, and only the last one: "dir/n.tar.gz" gives
    // "dir/n.tar", and "sub dir/-n" stays whole.
    if (tag == "noext")
        return s.remove(QRegularExpression(R"(\.[^/.]*$)"));
    if (tag == "base")
        return s.remove(QRegularExpression("^.*/"));
    // The whole run of slashes before the last component goes too, so "a//b" gives "a". A name
    // without a slash gives ".", not an empty string.
    if (tag == "dir")
        return s.contains(u'/') ? s.remove(QRegularExpression("/+[^/]*$")) : QStringLiteral(".");
    if (tag == "bare")
        return s.remove(QRegularExpression("^.*/")).remove(QRegularExpression(R"(\.[^/.]*$)"));
    // The match is greedy and ignores slashes, so it keeps what follows the last dot of the whole
    // name, without the dot: "n.tar.gz" gives "gz". A name with no dot gives an empty string.
    if (tag == "plusext")
        return s.contains(u'.') ? s.remove(QRegularExpression(R"(^.*\.)")) : QString();
    if (tag == "num")
        return QString::number(number);
    // Classic
    const qsizetype slash = s.lastIndexOf(u'/');
    // With no slash, lastIndexOf gives -1, so this takes the name from 0 and "path" below becomes
    // empty. Path, name and ext always join to the full name: "d/n.tar.gz" splits into "d/",
    // "n.tar" and ".gz", the dot staying with ext.
    const QString file = s.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    if (tag == "path")
        return s.left(slash + 1);
    if (tag == "name")
        return dot < 0 ? file : file.left(dot);
    if (tag == "ext")
        return dot < 0 ? QString() : file.mid(dot);
    // A mistyped tag in a data row shows up as a mismatch instead of passing as empty text.
    return "?" + tag;
}

// `pattern` with each <tag> replaced by that part of the name.
QString expectedFor(QString pattern, const QString& name, int number)
{
    // Tags are looked for in the pattern only, and the result is built apart from it, so text in a
    // name that looks like a tag is never replaced. With "a;b.txt" as number 4,
    // "pre<bare>.<plusext>-<num>" becomes "prea;b.txt-4".
    static const QRegularExpression tag("<([a-z]+)>");
    QString out;
    qsizetype from = 0;
    for (auto it = tag.globalMatch(pattern); it.hasNext();) {
        const auto m = it.next();
        out += pattern.mid(from, m.capturedStart() - from) + partOf(m.captured(1), name, number);
        from = m.capturedEnd();
    }
    // The text after the last tag, or the whole pattern if it has none.
    return out + pattern.mid(from);
}

std::vector<std::string> stdLines(const QStringList& lines)
{
    std::vector<std::string> out;
    for (const QString& line : lines)
        out.push_back(line.toStdString());
    return out;
}

} // namespace

// For each slot, Qt Test first calls the one of the same name ending in _data, if there is one,
// then runs the slot once per row, where QFETCH reads the columns by name. As the class is
// declared in a .cpp file, the moc output has to be included at the end.
class TestShellQuoting : public QObject {
    Q_OBJECT

private slots:
    void eachCommandGetsExactlyTheName_data();
    void eachCommandGetsExactlyTheName();
    void bracesGiveWhatParallelGives();
    void writesNamesForCmd_data();
    void writesNamesForCmd();
    void findsNamesUnfitForCmd();
    void findsNamesBreakingWords_data();
    void findsNamesBreakingWords();
    void warnsOfTheBody_data();
    void warnsOfTheBody();
    void badInputGivesWarningsNotCrashes();
};

// "rec" in the bodies is the shell function eachCommandGetsExactlyTheName defines in the script's
// head. One row is checked with every hostile name, so a pattern must hold for all of them.
void TestShellQuoting::eachCommandGetsExactlyTheName_data()
{
    QTest::addColumn<WildcardStyle>("style");
    QTest::addColumn<QStringList>("body");
    // What the recorder gets for each name, in order; <part> is that part of the name.
    QTest::addColumn<QStringList>("expected");

    const auto braces = WildcardStyle::Braces;
    // Some names have no extension, so {+.} must still yield an argument, an empty one. If it
    // vanished, rec would record one argument too few and all later ones would shift.
    QTest::newRow("bare words") << braces << QStringList{"rec {} {/} {//} {.} {/.} {+.} {#}"}
                                << QStringList{"<full>", "<base>", "<dir>", "<noext>", "<bare>", "<plusext>",
                                       "<num>"};
    QTest::newRow("run of placeholders, empty parts")
        << braces << QStringList{"rec {/.}{+.} {+.}"} << QStringList{"<bare><plusext>", "<plusext>"};
    QTest::newRow("double quotes") << braces << QStringList{R"(rec "{}" "x {/.} y" "{//}/{/}")"}
                                   << QStringList{"<full>", "x <bare> y", "<dir>/<base>"};
    QTest::newRow("single quotes") << braces << QStringList{"rec '{}' 'a {/} b'"}
                                   << QStringList{"<full>", "a <base> b"};
    // Dollar signs the body wrote must still expand, V and HOME being set by the test, while those
    // that come from a name must not.
    QTest::newRow("mixed words, shell variables kept")
        << braces << QStringList{R"(rec pre{/.}."{+.}"'-'{#} "$HOME"/{/} ${V}{/.} "${V}{}")"}
        << QStringList{"pre<bare>.<plusext>-<num>", "/home/h/<base>", "ok<bare>", "ok<full>"};
    // Quoting starts afresh inside $(...), so {/} there is a bare word although double quotes
    // surround the substitution.
    QTest::newRow("$(...) inside quotes")
        << braces << QStringList{R"-(rec "$(printf '%s' {/})" "$(printf '%s' "{/.}" 'x{#}')" "a$(printf %s '{//}')")-"}
        << QStringList{"<base>", "<bare>x<num>", "a<dir>"};
    // The shell strips a layer of backslashes from text in backquotes before running it, so a name
    // there is read once more than elsewhere.
    QTest::newRow("backquotes") << braces << QStringList{"rec \"`printf '%s' {}`\" `printf %s {#}`"}
                                << QStringList{"<full>", "<num>"};
    // Quotes are ordinary characters in a here-document and reach rec as written, so they cannot
    // shield a name, while $V still expands. IFS= and read -r keep blanks and backslashes of the
    // line intact.
    QTest::newRow("here-document") << braces
                                   << QStringList{"while IFS= read -r l; do rec \"$l\"; done <<EOF",
                                          "{} \"{/}\" '{#}' $V", "EOF"}
                                   << QStringList{"<full> \"<base>\" '<num>' ok"};
    // With a quoted delimiter the shell expands nothing in the text, so any escaping added to the
    // name would show up in the argument.
    QTest::newRow("quoted here-document")
        << braces << QStringList{"while IFS= read -r l; do rec \"$l\"; done <<'EOF'", "{} $V", "EOF"}
        << QStringList{"<full> $V"};
    // <<- strips leading tabs from the text and from the closing delimiter, so the indented EOF
    // still ends it.
    QTest::newRow("here-document in $(...)")
        << braces << QStringList{"rec \"$(cat <<-EOF", "\tx{/}", "\tEOF", ")\" {#}"} << QStringList{"x<base>", "<num>"};
    QTest::newRow("lines joined by a backslash")
        << braces << QStringList{"rec {/} \\", "  \"{//}\""} << QStringList{"<base>", "<dir>"};
    // In this style %, $ and ! stand for path, name and extension, so "x$y" is a wildcard between
    // two letters and not a shell variable.
    QTest::newRow("classic, bare and quoted")
        << WildcardStyle::Classic << QStringList{R"(rec %$! "%$" '!' x$y "%"'$')"}
        << QStringList{"<full>", "<path><name>", "<ext>", "x<name>y", "<path><name>"};
    // The apostrophe sits in a comment and opens no quote. If it were read as one, the quoting of
    // the next line would be misjudged.
    QTest::newRow("classic, comment with a quote") << WildcardStyle::Classic
                                                   << QStringList{"rec $! # it's %", "rec \"$\""}
                                                   << QStringList{"<name><ext>", "<name>"};
}

void TestShellQuoting::eachCommandGetsExactlyTheName()
{
    QFETCH(WildcardStyle, style);
    QFETCH(QStringList, body);
    QFETCH(QStringList, expected);
    // rec ends each argument with a NUL, which no argument can contain, so blanks and quotes
    // cannot blur where one stops. With set -u, a name's "$b" that leaks into expansion is an
    // error on stderr instead of silently becoming empty.
    const std::vector<std::string> head{
        R"(rec() { for a in "$@"; do printf '%s\0' "$a" >> rec.out; done; })", "V=ok", "set -u"};
    std::vector<std::string> files;
    QStringList wanted;
    // The body is repeated per name, so the expected arguments go name by name, and in each by
    // pattern. {#} counts from 1, hence i + 1.
    for (int i = 0; i < HostileNames.size(); ++i) {
        files.push_back(HostileNames[i].toStdString());
        for (const QString& pattern : expected)
            wanted << expectedFor(pattern, HostileNames[i], i + 1);
    }
    BodyOptions options = style == WildcardStyle::Braces ? ShBraces : ShClassic;
    // These bodies are well formed, so the reading must find nothing to warn of before the script
    // is tried.
    QCOMPARE(engine::BodyWarnings(head, stdLines(body), options), std::vector<engine::BodyWarning>());
    const std::string script = engine::BuildScriptText("run.sh", files, head, stdLines(body), {}, "\n", options);

    int shellsRun = 0;
    for (const QString& shell : {QStringLiteral("bash"), QStringLiteral("dash")}) {
        if (QStandardPaths::findExecutable(shell).isEmpty())
            continue;
        ++shellsRun;
        // A new folder for each shell: rec appends to rec.out, so results left by the first shell
        // would mix with those of the second.
        QTemporaryDir dir;
        QFile file(dir.filePath("run.sh"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.data(), qint64(script.size()));
        file.close();
        QProcess run;
        // rec.out, and PWNED if a name were ever executed, are relative paths and so land in the
        // temporary folder.
        run.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Fixed, because the row with "$HOME"/{/} expects /home/h.
        env.insert("HOME", "/home/h");
        run.setProcessEnvironment(env);
        run.start(shell, {file.fileName()});
        QVERIFY(run.waitForFinished(30000));
        // Checked before the exit code, so that a failure shows the shell's own message.
        QCOMPARE(run.readAllStandardError(), QByteArray());
        QCOMPARE(run.exitCode(), 0);
        QFile out(dir.filePath("rec.out"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QByteArray bytes = out.readAll();
        // Only the final NUL is cut, as split would otherwise add an empty argument at the end. A
        // genuinely empty last argument survives: "a", NUL, NUL becomes "a", NUL, which splits
        // into "a" and "".
        QVERIFY(bytes.endsWith('\0'));
        bytes.chop(1);
        QStringList got;
        for (const QByteArray& arg : bytes.split('\0'))
            got << QString::fromUtf8(arg);
        QCOMPARE(got, wanted);
        // The arguments could match even though a substitution ran somewhere, so its side effect
        // is looked for separately.
        QVERIFY2(!QFile::exists(dir.filePath("PWNED")), qPrintable(shell));
    }
    // Comes last, so a shell that is present is still tested and can fail, but a run with only one
    // is not reported as a full pass.
    if (shellsRun < 2)
        QSKIP("bash and dash are both needed");
}

void TestShellQuoting::bracesGiveWhatParallelGives()
{
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        QSKIP("no GNU parallel");
    // Chosen for the edges of splitting: leading and trailing dots, doubled and trailing slashes,
    // "." and ".." as last component, the root, and an empty name.
    const QStringList names{"a.txt", "/a.txt", "a", "b/c", "d.x/e", ".bashrc", "x/.bashrc", "a.", "a.b.c",
        "x y/z.tar.gz", "./a.txt", "a/", "/", "//a", "a//b.c", "..", "x/..", "x/.", "...a", "a/b//", "///x",
        "", "it's/\"q\" $x.tar.gz"};
    const QStringList placeholders{"{}", "{.}", "{/}", "{//}", "{/.}", "{#}", "{+.}"};
    QProcess parallel;
    // --plus enables {+.}, and -k keeps the output in the order of the names. The format has its
    // own single quotes because parallel passes the command through a shell, which would otherwise
    // eat the backslash. printf reuses the format for each argument, so every value ends in a NUL.
    parallel.start("parallel",
        QStringList{"--plus", "-k", "printf", "'%s\\0'"} + placeholders + QStringList{":::"} + names);
    QVERIFY(parallel.waitForFinished(60000));
    QCOMPARE(parallel.exitCode(), 0);
    const QByteArray theirs = parallel.readAllStandardOutput();

    std::vector<std::string> files;
    for (const QString& name : names)
        files.push_back(name.toStdString());
    // No quoting here, since the shell has already removed parallel's quotes by the time printf
    // prints.
    BodyOptions options{WildcardStyle::Braces, NameQuoting::AsTheyAre, engine::PathStyle::Posix};
    // The placeholders are joined by NULs and the line ending is a NUL as well, which gives the
    // same bytes as printf. It is built as std::string(1, '\0') because a "\0" literal would
    // convert to an empty string.
    const std::string ours
        = engine::BuildScriptText("x", files, {}, {placeholders.join(QChar(0)).toStdString()}, {}, std::string(1, '\0'), options);
    QCOMPARE(QByteArray::fromStdString(ours), theirs);
}

void TestShellQuoting::writesNamesForCmd_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Each placeholder gets its own pair of quotes, even next to a backslash or other text. The
    // percent sign is doubled because a batch file reads %% as one %: "100%" is written "100%%".
    QTest::newRow("a run outside quotes, one pair") << "copy {} {//}\\{/.}.bak" << R"(C:\a b\100%.txt)"
                                                    << R"(copy "C:\a b\100%%.txt" "C:\a b"\"100%%".bak)";
    // The body's quotes already enclose the name, so none are added and & stays literal, but % is
    // doubled here too. The body's own %~1 is left alone.
    QTest::newRow("inside quotes") << R"(echo "{/}" & ren "%~1" x)" << "C:\\x\\a&b %p%.c"
                                   << R"(echo "a&b %%p%%.c" & ren "%~1" x)";
    // ^" does not open a quoted stretch, so the first {/} still counts as outside quotes and gets
    // a pair, while the second, inside real quotes, gets none.
    QTest::newRow("caret escapes a quote") << R"(echo ^"{/} "{/}")" << R"(C:\x\a b)"
                                           << R"(echo ^""a b" "a b")";
}

void TestShellQuoting::writesNamesForCmd()
{
    QFETCH(QString, body);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const BodyOptions options{WildcardStyle::Braces, NameQuoting::ForCmd, engine::PathStyle::Windows};
    const auto lines = engine::BuildScript("x.bat", {name.toStdString()}, {}, {body.toStdString()}, {}, options);
    // With no head and a single body line, the first line of the script is the one under test.
    QCOMPARE(QString::fromStdString(lines.at(0)), expected);
}

void TestShellQuoting::findsNamesUnfitForCmd()
{
    // By index: 0 has nothing special, 1 has a double quote in the folder, 2 in the bare name, 3
    // in the extension, and 4 has only a percent sign, which doubling takes care of.
    const std::vector<std::string_view> names{R"(C:\a\b.txt)", R"(C:\"q"\b.txt)", R"(C:\a\"b".txt)",
        R"(C:\a\b."x")", "C:\\a\\100%.txt"};
    using Found = std::vector<std::size_t>;
    const BodyOptions classic{WildcardStyle::Classic, NameQuoting::ForCmd, engine::PathStyle::Windows};
    const BodyOptions braces{WildcardStyle::Braces, NameQuoting::ForCmd, engine::PathStyle::Windows};
    // Only the parts a body uses count: the full name reports 1, 2 and 3, the bare name just 2.
    // The last argument caps the result, so a limit of 2 below stops after 1 and 2.
    QCOMPARE(engine::NamesUnfitForCmd(names, {"copy %$! x"}, classic, 10), Found({1, 2, 3}));
    QCOMPARE(engine::NamesUnfitForCmd(names, {"copy $ x"}, classic, 10), Found({2}));
    QCOMPARE(engine::NamesUnfitForCmd(names, {"echo {/.}", "echo {#}"}, braces, 10), Found({2}));
    QCOMPARE(engine::NamesUnfitForCmd(names, {"echo {}"}, braces, 2), Found({1, 2}));
}

void TestShellQuoting::findsNamesBreakingWords_data()
{
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<bool>("sh");
    QTest::addColumn<QList<int>>("expected");
    // Names: 0 plain, 1 blank in the folder, 2 "$" in the bare name, 3 '"' in the name, 4 "'" in the
    // extension, 5 "*" in the name, 6 "%" and "&" in the name.
    QTest::newRow("sh, bare") << QStringList{"rm {}"} << true << QList<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("sh, bare, only the base name") << QStringList{"rm {/}"} << true << QList<int>{2, 3, 4, 5, 6};
    // Within double quotes only "$" and the double quote itself still act; the blank, the
    // apostrophe, "*" and "&" lose their meaning.
    QTest::newRow("sh, double quotes") << QStringList{R"(rm "{}")"} << true << QList<int>{2, 3};
    QTest::newRow("sh, single quotes") << QStringList{"rm '{}'"} << true << QList<int>{4};
    // The apostrophe of name 4 is in its extension, which {/.} leaves out, so nothing is found.
    QTest::newRow("sh, single quotes, bare name") << QStringList{"rm '{/.}'"} << true << QList<int>{};
    QTest::newRow("sh, quoted here-document") << QStringList{"cat <<'E'", "{}", "E"} << true << QList<int>{};
    // Unlike in double quotes, a double quote in the name is plain text here, so only "$" remains.
    QTest::newRow("sh, here-document") << QStringList{"cat <<E", "{}", "E"} << true << QList<int>{2};
    QTest::newRow("sh, inside $() in double quotes") << QStringList{R"-(x "$(cat {/})")-"} << true
                                                     << QList<int>{2, 3, 4, 5, 6};
    // To cmd, "$" and the apostrophe are ordinary, and "*" is left to the command. Quotes take
    // care of the blank but not of name 6, as % still expands inside them.
    QTest::newRow("cmd, bare") << QStringList{"del {}"} << false << QList<int>{1, 3, 6};
    QTest::newRow("cmd, quoted") << QStringList{R"(del "{}")"} << false << QList<int>{3, 6};
}

void TestShellQuoting::findsNamesBreakingWords()
{
    QFETCH(QStringList, body);
    QFETCH(bool, sh);
    QFETCH(QList<int>, expected);
    const std::vector<std::string_view> names{"/d/a.txt", "/d d/a.txt", "/d/$a.txt", "/d/\"a\".txt",
        "/d/a.'t'", "/d/a*.txt", "/d/a%&b.txt"};
    const BodyOptions options{WildcardStyle::Braces, NameQuoting::AsTheyAre, engine::PathStyle::Posix};
    // The shell is passed on its own because AsTheyAre does not tell which one will read the
    // script.
    const auto found = engine::NamesBreakingWords(
        names, {}, stdLines(body), options, sh ? engine::ScriptShell::Sh : engine::ScriptShell::Cmd, 10);
    QCOMPARE(QList<std::size_t>(found.begin(), found.end()),
        QList<std::size_t>(expected.begin(), expected.end()));
}

void TestShellQuoting::warnsOfTheBody_data()
{
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("why"); // a word of the first warning
    QTest::newRow("balanced") << QStringList{} << QStringList{"rm -- {}", R"(echo "{/}" '{#}' $(x "{}"))"}
                              << QList<int>{} << "";
    QTest::newRow("double quote left open") << QStringList{} << QStringList{"echo {}", R"(echo "{/})"}
                                            << QList<int>{2} << "double quote";
    QTest::newRow("single quote left open across lines")
        << QStringList{} << QStringList{"echo 'a", "{}", "b' '{}"} << QList<int>{3} << "single quote";
    QTest::newRow("here-document never ends") << QStringList{} << QStringList{"cat <<EOF", "x {}"}
                                              << QList<int>{1} << "EOF";
    // The body starts and ends inside the here-document, so each repetition begins in the same
    // state and nothing is wrong. The next row differs in that the name fills its line alone: a
    // file called EOF.txt would give the line EOF.
    QTest::newRow("head opens a here-document the tail ends")
        << QStringList{"cat <<'EOF'"} << QStringList{"- {}"} << QList<int>{} << "";
    QTest::newRow("a name could end the here-document")
        << QStringList{"cat <<EOF"} << QStringList{"{/.}"} << QList<int>{1} << "could end";
    // After the first repetition the here-document is closed, so the body for the second name
    // would start in a different state from the first.
    QTest::newRow("body ends the head's here-document")
        << QStringList{"cat <<EOF"} << QStringList{"x{}", "EOF"} << QList<int>{2} << "elsewhere";
    QTest::newRow("inside ${...}") << QStringList{} << QStringList{"echo ${x:-{}}"} << QList<int>{1} << "${";
    // The dollar sign would join with whatever is written for {}, and in the next row the
    // backslash would escape its first character.
    QTest::newRow("$ right before") << QStringList{} << QStringList{"echo x", "echo ${}"} << QList<int>{2}
                                    << "\"$\"";
    QTest::newRow("backslash right before") << QStringList{} << QStringList{R"(echo \{})"} << QList<int>{1}
                                            << "backslash";
    // The trailing backslash would pull the line after the body, such as the next name's first
    // line, into this command.
    QTest::newRow("last line joins the next") << QStringList{} << QStringList{"echo {} \\"} << QList<int>{1}
                                              << "joins";
}

void TestShellQuoting::warnsOfTheBody()
{
    QFETCH(QStringList, head);
    QFETCH(QStringList, body);
    QFETCH(QList<int>, lines);
    QFETCH(QString, why);
    const auto warnings = engine::BodyWarnings(stdLines(head), stdLines(body), ShBraces);
    QList<int> got;
    for (const engine::BodyWarning& warning : warnings)
        got << int(warning.line);
    QCOMPARE(got, lines);
    if (!warnings.empty())
        QVERIFY2(QString::fromStdString(warnings[0].why).contains(why), warnings[0].why.c_str());
    // The same bodies give no warning when names are written as they are, for then nothing is
    // quoted by the reading of the body.
    BodyOptions plain = ShBraces;
    plain.quoting = NameQuoting::AsTheyAre;
    QVERIFY(engine::BodyWarnings(stdLines(head), stdLines(body), plain).empty());
}

void TestShellQuoting::badInputGivesWarningsNotCrashes()
{
    // Every byte but NUL and line breaks, in names and in body lines of every kind of quoting.
    std::string allBytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int c = 1; c < 256; ++c)
        if (c != '\n' && c != '\r')
            allBytes.push_back(char(c));
    // A name with bytes of all kinds in both its stem and its extension, one with no folder in
    // front, and an empty one.
    const std::vector<std::string> files{"/x/" + allBytes + ".t" + allBytes, allBytes, ""};
    // A fixed seed gives the same bodies on every run. The generator's sequence is set by the C++
    // standard, and taking remainders avoids the library distributions, whose results differ
    // between implementations.
    std::mt19937 random(24);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::string> body(1 + random() % 4);
        for (std::string& line : body)
            for (std::size_t n = random() % 30; n > 0; --n)
                line.push_back("{}/.#+ab$'\"`\\()<-;|\t"[random() % 21]);
        for (const auto style : {WildcardStyle::Braces, WildcardStyle::Classic}) {
            for (const auto quoting : {NameQuoting::ForSh, NameQuoting::ForCmd, NameQuoting::AsTheyAre}) {
                const BodyOptions options{style, quoting, engine::PathStyle::Posix, 7};
                const std::string text = engine::BuildScriptText("x", files, body, body, {}, "\n", options);
                const std::vector<std::string_view> views(files.begin(), files.end());
                // The two computed sizes must add up to exactly the length of the built text, for
                // malformed bodies as well. The head is handed to both functions, yet its bytes
                // may be counted only once.
                QCOMPARE(engine::ScriptBodySize(views, body, body, "\n", options)
                        + engine::ScriptFrameSize("x", body, {}, "\n", engine::PathStyle::Posix),
                    text.size());
                (void)engine::BodyWarnings(body, body, options, 3);
            }
        }
    }

    // A body of a million lines, opening quotes and here-documents it never closes: read in one pass.
    std::vector<std::string> huge(1'000'000, "echo \"$(cat <<E {} '");
    // Nearly every line could give a warning, so the limit of 5 is what keeps the list short; at
    // least one must still be reported.
    const auto warnings = engine::BodyWarnings({}, huge, ShBraces, 5);
    QVERIFY(!warnings.empty());
    QVERIFY(warnings.size() <= 5);
    const std::vector<std::string_view> one{"/a b/c.d"};
    // The lower bound is the raw body without line ends: 1,000,000 lines of 20 characters, or
    // 20,000,000 bytes.
    QVERIFY(engine::ScriptBodySize(one, {}, huge, "\n", ShBraces) > huge.size() * huge[0].size());
}

// No application object is created; QProcess's blocking waits, the only waiting done here, work
// without an event loop.
QTEST_APPLESS_MAIN(TestShellQuoting)
#include "tst_shellquoting.moc"
