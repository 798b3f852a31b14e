#include "BatchSetup.h"

TextFormat BatchSetup::scriptFormat() const
{
    const std::string name = outputName.toStdString();
    const bool workspace = engine::IsWorkspaceName(name);
    const bool shellScript
        = outputName.endsWith(QStringLiteral(".sh")) || outputName.endsWith(QStringLiteral(".bash"));
    return {workspace ? scriptfile::Encoding::Windows1252 : scriptfile::Encoding::Utf8,
        shellScript ? scriptfile::LineBreaks::Lf : format.lineBreaks};
}

std::string BatchSetup::lineBreak() const
{
    return std::string(lineBreakOf(scriptFormat().lineBreaks));
}

bool BatchSetup::sameStructure(const BatchSetup& other) const
{
    return head == other.head && body == other.body && tail == other.tail;
}

std::string_view lineBreakOf(scriptfile::LineBreaks lineBreaks)
{
    return lineBreaks == scriptfile::LineBreaks::Lf ? "\n" : "\r\n";
}
