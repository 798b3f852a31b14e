/*
 * Runs the `make` command from argument parsing to exit status, without a display. `run` parses
 * the arguments into a `Command`, loads the recipe, gathers the names into one list of absolute
 * paths, asks whether the script may be made, builds it whole in memory and only then writes it to
 * standard output or saves it. Names that cannot go into a script are counted in one `LeftOut` and
 * listed in `named` along the way, and told before any refusal. `ConsoleQuestions` stands in for
 * the window's dialogs, so the shared saving code never waits for an answer.
 */
#include "MakeCommand.h"

#include "AreaLimits.h"
#include "FileNames.h"
#include "Progress.h"
#include "Questions.h"
#include "Recipe.h"
#include "ScriptMaking.h"
#include "ScriptSaving.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace makecommand {

namespace {

const char Usage[] = "Usage: vellisk make RECIPE [-o OUT] [--files-from=LIST] [-0|--null] [FILE...]";

// The window's boxes as lines on standard error; a question is told and answered Yes, as a command
// goes on where the window would ask.
class ConsoleQuestions : public Questions {
public:
    // Holds the stream without owning it: the caller keeps it open for as long as this object
    // lives.
    explicit ConsoleQuestions(std::FILE* errors) : m_errors(errors) { }

    void beep() override { }
    void message(Box kind, const QString& text) override
    {
        if (kind == Box::Error)
            m_failed = true;
        say(text);
    }
    bool confirm(const QString& text) override
    {
        say(text + QStringLiteral(" Yes."));
        return true;
    }
    Unsaved askToSave(const QString&) override { return Unsaved::Discard; }

    void say(const QString& text)
    {
        std::fprintf(m_errors, "vellisk: %s\n", qPrintable(text));
        // Flushed per message, so that lines show at once and in order even when the stream is a
        // buffered file.
        std::fflush(m_errors);
    }
    bool failed() const { return m_failed; }

private:
    std::FILE* m_errors;
    bool m_failed = false;
};

// One line of progress on a terminal for work that takes longer than half a second; nothing on a pipe.
class TerminalProgress {
public:
    // Whether the stream is a terminal is settled once here; on a pipe or a file `at` returns
    // early each time and nothing is drawn.
    explicit TerminalProgress(std::FILE* errors) : m_errors(errors), m_shown(isatty(fileno(errors)) == 1)
    {
        m_clock.start();
    }
    ~TerminalProgress()
    {
        // Goes back to the first column and erases to the end of the line, and only if a line was
        // drawn, so that piped output never gets the escape sequence.
        if (m_drawn)
            std::fprintf(m_errors, "\r\033[K");
    }
    void setTotal(qint64 total) { m_total = total; }
    void at(qint64 done)
    {
        // Draws nothing in the first 500 ms, then at most once every 100 ms, since `at` is called
        // for every piece of the script. A total of zero or less is turned away here because the
        // percentage below divides by it.
        if (!m_shown || m_clock.elapsed() < 500 || m_clock.elapsed() - m_lastDrawn < 100 || m_total <= 0)
            return;
        m_lastDrawn = m_clock.elapsed();
        m_drawn = true;
        // Computed in 64 bits before the cast to int: 50 MiB done of 200 MiB gives 100 * 50 / 200
        // = 25%. The shift rounds down to whole MiB, so a script under 1 MiB reads "0 MiB".
        std::fprintf(m_errors, "\rvellisk make: %3d%% of %lld MiB", int(100 * done / m_total),
            static_cast<long long>(m_total >> 20));
        std::fflush(m_errors);
    }

private:
    std::FILE* m_errors;
    qint64 m_total = 0;
    bool m_shown;
    bool m_drawn = false;
    qint64 m_lastDrawn = 0;
    QElapsedTimer m_clock;
};

// The optionals keep an option that was not given apart from one given an empty value.
struct Command {
    QString recipe;
    std::optional<QString> output; // "-": standard output
    std::optional<QString> filesFrom; // "-": standard input
    bool nullSeparated = false;
    QStringList files;
};

// The command line, or the reason it is not taken.
std::optional<Command> parse(const QStringList& arguments, QString& why, bool& helpAsked)
{
    QCommandLineParser parser;
    // A single dash followed by several letters is one long option: `-null` is `--null`, while
    // `-0h` is looked up as an option named "0h" and not as `-0 -h`.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption output(QStringLiteral("o"), {}, QStringLiteral("OUT"));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"), {}, QStringLiteral("LIST"));
    const QCommandLineOption null(QStringList{QStringLiteral("0"), QStringLiteral("null")});
    parser.addOptions({help, output, filesFrom, null});
    // The parser skips the first entry of its list as the program's name; "make" fills that place,
    // so that the first real argument is not lost.
    if (!parser.parse(QStringList{QStringLiteral("make")} + arguments)) {
        why = parser.errorText();
        return std::nullopt;
    }
    // Tested before the recipe is required, so `-h` works alone. `why` stays empty then, so the
    // caller must look at `helpAsked` before it treats the empty result as an error.
    helpAsked = parser.isSet(help);
    if (helpAsked)
        return std::nullopt;
    Command command;
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        why = QStringLiteral("no recipe named");
        return std::nullopt;
    }
    // `value` would quietly take the last of several values, so a repeated option is refused
    // instead.
    if (parser.values(output).size() > 1 || parser.values(filesFrom).size() > 1) {
        why = QStringLiteral("-o and --files-from are given once at most");
        return std::nullopt;
    }
    // The first positional argument is the recipe; what remains after it is the list of names.
    command.recipe = positional.takeFirst();
    if (parser.isSet(output))
        command.output = parser.value(output);
    if (parser.isSet(filesFrom))
        command.filesFrom = parser.value(filesFrom);
    command.nullSeparated = parser.isSet(null);
    command.files = positional;
    if (command.filesFrom && !command.files.isEmpty()) {
        why = QStringLiteral("names come from --files-from or from the command line, not both");
        return std::nullopt;
    }
    return command;
}

void showHelp(std::FILE* to)
{
    std::fprintf(to, "%s\n\n%s", Usage,
        "Makes the script of a recipe (.vellisk) as Open Recipe, Create File and Save File make it in the\n"
        "window, with the same bytes, without a display.\n\n"
        "  RECIPE               the recipe file\n"
        "  FILE...              the names to make the script for (not checked on disk; relative names are\n"
        "                       taken from the working folder); without them and without --files-from,\n"
        "                       the recipe's own files\n"
        "  --files-from=LIST    reads the names from the file LIST, one a line (LF or CR LF); - reads\n"
        "                       standard input\n"
        "  -0, --null           the names in LIST end with a NUL instead (find -print0)\n"
        "  -o OUT               the script's file name; - writes the script to standard output, and the\n"
        "                       recipe's output name still decides its header, encoding and line breaks.\n"
        "                       Without -o: the recipe's output name. An existing file is replaced.\n"
        "  -h, --help           shows this text\n\n"
        "Names holding a line break or a NUL, and names that are not UTF-8, are left out, counted and\n"
        "named on standard error; the script is still made.\n\n"
        "Exit status: 0 made (warnings included), 1 refused or failed (nothing written), 2 usage.\n\n"
        "Example:\n"
        "  find /srv/gis -name '*.tab' -print0 |\n"
        "      vellisk make tab2ogr.vellisk -0 --files-from=- -o - | parallel\n");
}

// The bytes of the list: a file, or standard input for "-".
std::optional<QByteArray> readList(const QString& list, QString& why)
{
    QFile file;
    // The comma expression sets the file name and then opens it, giving the result of `open`;
    // standard input needs no name.
    const bool opened = list == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                    : (file.setFileName(list), file.open(QIODevice::ReadOnly));
    if (!opened) {
        why = QStringLiteral("Cannot read the list \"%1\": %2").arg(list, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // `readAll` returns what it got even when reading fails midway. Without this test a script
    // would be made from part of the list.
    if (file.error() != QFileDevice::NoError) {
        why = QStringLiteral("Cannot read the list \"%1\": %2").arg(list, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

// The names as they stand in the list; what is left out is counted in `leftOut` and named in `named`.
QStringList namesOfList(const QByteArray& bytes, bool nullSeparated, LeftOut& leftOut, QStringList& named)
{
    QStringList names;
    const char separator = nullSeparated ? '\0' : '\n';
    qsizetype from = 0;
    // Traced for "a\r\nb" with LF: the first name is bytes 0 to 1, cut to "a"; `from` becomes 3;
    // no further LF is found, so `to` is the size, 4, and "b" is taken; `from` is then 5 and the
    // loop ends. A last name thus needs no separator.
    while (from < bytes.size()) {
        qsizetype to = bytes.indexOf(separator, from);
        if (to < 0)
            to = bytes.size();
        QByteArrayView name(bytes.constData() + from, to - from);
        // Only for lines, where a CR before the LF belongs to the line end. In a NUL-separated
        // list it is part of the name and stays for the check below.
        if (!nullSeparated && name.endsWith('\r'))
            name.chop(1);
        from = to + 1;
        if (name.isEmpty())
            continue;
        // Checked on the raw bytes, before decoding: `fromUtf8` would put replacement characters
        // for bad bytes, and the script would name a different file.
        if (!name.isValidUtf8()) {
            ++leftOut.notUtf8;
            // Shows the bad bytes in readable form and leaves slashes and spaces alone: a byte E9
            // after "caf" is told as "caf%E9".
            named << QString::fromUtf8(name.toByteArray().toPercentEncoding("/ "));
        } else if (breaksLines(name)) {
            ++leftOut.lineBreaks;
            named << QString::fromUtf8(name).toHtmlEscaped().replace(u'\r', QStringLiteral("\\r"));
        } else {
            names << QString::fromUtf8(name);
        }
    }
    return names;
}

// Relative names are taken from the working folder; names that would break a line are left out. In place,
// so that a list of millions is not held twice.
QStringList absoluteNames(QStringList names, LeftOut& leftOut, QStringList& named)
{
    const QDir here = QDir::current();
    // `kept` never passes the index being read, so moving a name down to it overwrites only names
    // already dealt with. Empty names are dropped without being counted.
    qsizetype kept = 0;
    for (QString& name : names) {
        if (name.isEmpty())
            continue;
        if (breaksLines(name)) {
            ++leftOut.lineBreaks;
            named << QString(name).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
            continue;
        }
        if (!QDir::isAbsolutePath(name))
            name = here.absoluteFilePath(name);
        names[kept++] = std::move(name);
    }
    // Cuts off the tail left behind by the moves: of five names with one dropped, four stay at the
    // front, in their order.
    names.resize(kept);
    return names;
}

void tellLeftOut(ConsoleQuestions& console, const LeftOut& leftOut, const QStringList& named)
{
    // With 2 names for line breaks and 1 for encoding the line reads "3 names left out (a line
    // break or a NUL in 2, not UTF-8: 1):", followed by one indented line per name.
    const int count = leftOut.lineBreaks + leftOut.notUtf8;
    if (count == 0)
        return;
    console.say(QStringLiteral("%1 left out (a line break or a NUL in %2, not UTF-8: %3):")
                    .arg(count == 1 ? QStringLiteral("1 name") : QStringLiteral("%1 names").arg(count))
                    .arg(leftOut.lineBreaks)
                    .arg(leftOut.notUtf8));
    for (const QString& name : named)
        console.say(QStringLiteral("  ") + name);
}

// The flush is part of the test: `fwrite` may only fill the buffer, and a full disk or a closed
// pipe then shows up when it is emptied. Empty input succeeds.
bool writeAll(std::FILE* to, QByteArrayView bytes)
{
    return std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), to) == std::size_t(bytes.size())
        && std::fflush(to) == 0;
}

} // namespace

int run(const QStringList& arguments, std::FILE* output, std::FILE* errors)
{
    QString why;
    bool helpAsked = false;
    const std::optional<Command> command = parse(arguments, why, helpAsked);
    // Comes before the test of `command`, which is empty for a help request too; the other way
    // round, `-h` would end as a usage error.
    if (helpAsked) {
        showHelp(output);
        return Done;
    }
    if (!command) {
        std::fprintf(errors, "vellisk make: %s\n%s\n", qPrintable(why), Usage);
        return UsageError;
    }
    ConsoleQuestions console(errors);

    recipe::ReadResult read = recipe::load(command->recipe);
    if (!read.recipe) {
        console.message(Questions::Box::Error, read.error);
        return Failed;
    }
    BatchSetup setup = std::move(*read.recipe);
    const bool toStandardOutput = command->output == QStringLiteral("-");
    // Replaced before the checks and the making, which take the name from `setup`. With "-" the
    // recipe's own name is left in place.
    if (command->output && !toStandardOutput)
        setup.outputName = *command->output;

    LeftOut leftOut;
    QStringList named;
    QStringList names;
    if (command->filesFrom) {
        const std::optional<QByteArray> list = readList(*command->filesFrom, why);
        if (!list) {
            console.message(Questions::Box::Error, why);
            return Failed;
        }
        names = absoluteNames(namesOfList(*list, command->nullSeparated, leftOut, named), leftOut, named);
    } else {
        // Names on the command line win over the recipe's own; a recipe without a list of files
        // gives an empty one, which goes on to the check below.
        QStringList given = command->files.isEmpty() ? std::move(setup.files).value_or(QStringList{})
                                                      : command->files;
        names = absoluteNames(std::move(given), leftOut, named);
    }
    setup.files.reset(); // the names to make the script for are `names`

    // Standard output needs no name; the name, if any, still decides the script's kind.
    const QString nameToCheck = toStandardOutput ? QStringLiteral("-") : setup.outputName;
    if (const std::optional<Refusal> refusal = refusalToCreate(nameToCheck, names.size())) {
        // Told before the refusal, as names left out may be why too few remain.
        tellLeftOut(console, leftOut, named);
        console.say(refusal->text);
        return Failed;
    }
    tellLeftOut(console, leftOut, named);

    QByteArray script;
    TerminalProgress shown(errors);
    // The announced size sets the progress total and reserves the buffer once, so that appending
    // the pieces does not copy a large script again and again. Both functions capture by
    // reference, so `script` and `shown` have to outlive the call to `makeScript`.
    const TextSink sink{[&](qsizetype size) {
                            shown.setTotal(size);
                            script.reserve(size);
                            return true;
                        },
        [&](QByteArrayView piece) {
            script.append(piece);
            shown.at(script.size());
            return true;
        }};
    Progress progress;
    const MadeScript made = makeScript(names, setup, progress, sink);
    if (!made.made) {
        // Two failures are told apart by the size alone: above the capacity the whole text is too
        // large, otherwise a single line is too long.
        console.message(Questions::Box::Error,
            made.size > arealimits::Capacity ? QString::fromLatin1(scriptfile::TextTooLarge)
                                             : QStringLiteral("The script has a line longer than %1 bytes")
                                                   .arg(arealimits::LongestLine));
        return Failed;
    }
    // A warning does not change the exit status; the script is still written.
    if (const QString warning = namesWarning(made, names); !warning.isEmpty())
        console.say(warning);

    TextFormat format = setup.scriptFormat();
    if (toStandardOutput) {
        // An empty result means the text does not fit the format's encoding; the unconverted bytes
        // are written instead, after a message on the error stream, which keeps standard output
        // for the script alone.
        std::optional<QByteArray> encoded = scriptfile::encode(script, format.encoding);
        if (!encoded) {
            console.say(QStringLiteral("The script holds characters that windows-1252 cannot hold; it is "
                                       "written as UTF-8."));
            encoded = script;
        }
        if (!writeAll(output, *encoded)) {
            console.message(Questions::Box::Error,
                QStringLiteral("Cannot write the script to standard output: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return Failed;
        }
        return Done;
    }
    // Does the work at once on the calling thread and returns when it is finished; there is no
    // window to keep responsive, so the text passed along is ignored.
    const RunWork runNow = [](const QString&, const std::function<void(Progress&)>& work) {
        Progress progress;
        work(progress);
        return true;
    };
    // An existing file is replaced without a question, and anything saving has to tell goes
    // through `console`. Only whether a format comes back matters here: none means the script was
    // not saved.
    const std::optional<TextFormat> saved
        = saveScript(setup.outputName, script, format, Replacing::Replace, console, runNow);
    return saved ? Done : Failed;
}

} // namespace makecommand
