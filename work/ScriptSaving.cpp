/*
 * Takes a script from its name check to the bytes on disk, putting each doubt to the user through
 * Questions. saveScript() makes its checks in order, and a No or a cancelled run ends it with no
 * format. The write goes through the caller's RunWork, and its outcome comes back in one local
 * that the later steps read.
 */
#include "ScriptSaving.h"

#include "ScriptFile.h"
#include "TextActions.h"

#include <QStringList>

namespace {

const QString SpecifyFilename = QStringLiteral("Specify filename.");
const QString FileAlreadyExists = QStringLiteral("File already exists,\nOverwrite ?");
const QString CopiesLeftBehind = QStringLiteral(
    "A save of this file that did not finish left a copy of its old bytes:\n%1\nCheck the file; the copy "
    "stays until you remove it.\nSave anyway?");
const QString CannotHoldCharacters = QStringLiteral(
    "The text holds characters that windows-1252, the encoding chosen for the file, cannot hold.\n"
    "Save the file as UTF-8 instead?");
const QString Saving = QStringLiteral("Saving...");

} // namespace

std::optional<Refusal> refusalForName(const QString& outputName)
{
    if (outputName.isEmpty())
        return Refusal{Questions::Box::Warning, SpecifyFilename};
    return std::nullopt;
}

std::optional<TextFormat> saveScript(const QString& path, QByteArrayView text, TextFormat format,
    Replacing replacing, Questions& questions, const RunWork& run)
{
    if (const std::optional<Refusal> refusal = refusalForName(path)) {
        refuse(questions, *refusal);
        return std::nullopt;
    }
    if (replacing == Replacing::AskFirst && scriptfile::isFile(path)) {
        questions.beep();
        if (!questions.confirm(FileAlreadyExists))
            return std::nullopt;
    }
    // Asked under Replacing::Replace too; with no copies left, the && skips the question.
    if (const QStringList copies = scriptfile::leftCopies(path);
        !copies.isEmpty() && !questions.confirm(CopiesLeftBehind.arg(copies.join(u'\n'))))
        return std::nullopt;
    SavedText saved;
    // Captures by reference, so a second run reads the encoding as it then stands and overwrites
    // the first result.
    const auto save = [&](Progress& progress) { saved = saveText(path, text, format.encoding, progress); };
    if (!run(Saving, save))
        return std::nullopt;
    // saveText() returns before writing when a character does not fit, so a No here leaves the
    // disk as it was.
    if (!saved.encodable) {
        if (!questions.confirm(CannotHoldCharacters))
            return std::nullopt;
        format.encoding = scriptfile::Encoding::Utf8;
        if (!run(Saving, save))
            return std::nullopt;
    }
    if (!saved.written) {
        questions.message(Questions::Box::Error, saved.error);
        return std::nullopt;
    }
    if (!saved.warning.isEmpty())
        questions.message(Questions::Box::Warning, saved.warning);
    return format;
}
