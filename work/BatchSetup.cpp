/*
 * Works out from the ending of the output name how a script is encoded, how its lines end and
 * which shell runs it. scriptFormat() settles the line breaks, and shell() and lineBreak() build
 * on its answer, so a change there reaches both.
 */
#include "BatchSetup.h"

namespace {

bool endsWithAny(const QString& name, std::initializer_list<const char*> extensions)
{
    for (const char* extension : extensions)
        if (name.endsWith(QLatin1StringView(extension)))
            return true;
    return false;
}

bool isShellScript(const QString& name)
{
    return endsWithAny(name, {".sh", ".bash"});
}

bool isBatchFile(const QString& name)
{
    return endsWithAny(name, {".bat", ".cmd"});
}

} // namespace

TextFormat BatchSetup::scriptFormat() const
{
    const bool workspace = engine::IsWorkspaceName(outputName.toStdString());
    // The name wins over the choice: "run.sh" gets LF even when CR LF is chosen, while "plot.scr"
    // keeps the chosen breaks.
    const scriptfile::LineBreaks lineBreaks = isShellScript(outputName) ? scriptfile::LineBreaks::Lf
        : isBatchFile(outputName)                                       ? scriptfile::LineBreaks::CrLf
                                                                        : format.lineBreaks;
    return {workspace ? scriptfile::Encoding::Windows1252 : scriptfile::Encoding::Utf8, lineBreaks};
}

std::optional<engine::ScriptShell> BatchSetup::shell() const
{
    // Asked before the line breaks, since a batch file has CR LF and would otherwise end up with
    // no shell.
    if (isBatchFile(outputName))
        return engine::ScriptShell::Cmd;
    if (scriptFormat().lineBreaks == scriptfile::LineBreaks::Lf)
        return engine::ScriptShell::Sh;
    return std::nullopt;
}

engine::BodyOptions BatchSetup::bodyOptions(std::size_t firstNumber) const
{
    return {wildcards, names, engine::NativePathStyle, firstNumber};
}

std::optional<engine::NameQuoting> namesChoiceFor(const QString& outputName)
{
    if (isShellScript(outputName))
        return engine::NameQuoting::ForSh;
    if (isBatchFile(outputName))
        return engine::NameQuoting::ForCmd;
    return std::nullopt;
}

std::string BatchSetup::lineBreak() const
{
    return std::string(lineBreakOf(scriptFormat().lineBreaks));
}

bool BatchSetup::sameStructure(const BatchSetup& other) const
{
    // The output name, format, quoting, wildcard style and file list are left out, so set-ups that
    // differ only in those still count as the same.
    return head == other.head && body == other.body && tail == other.tail;
}

std::string_view lineBreakOf(scriptfile::LineBreaks lineBreaks)
{
    // Both are string literals, so the view stays valid for the whole run.
    return lineBreaks == scriptfile::LineBreaks::Lf ? "\n" : "\r\n";
}
