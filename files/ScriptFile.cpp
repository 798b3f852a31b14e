#include "ScriptFile.h"

#include "SystemFiles.h"
#include "TextBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace scriptfile {

using namespace detail;

namespace {

const QString TooLarge = QString::fromLatin1(TextTooLarge);

// The file's bytes as UTF-8 text, reusing them where they are UTF-8 already; nothing when the text would
// not fit the output area.
std::optional<QByteArray> textOf(QByteArray&& bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return std::move(bytes);
    case Encoding::Utf8WithBom: return std::move(bytes.remove(0, Utf8Bom.size()));
    case Encoding::Windows1252: break;
    }
    const qsizetype size = utf8SizeOfWindows1252(bytes);
    if (size > Capacity)
        return std::nullopt;
    return utf8FromWindows1252(bytes, size);
}

// Line breaks that are all LF or all CR LF stay; any other mix is made CR LF. False when the text then
// would not fit the output area.
bool takeLineBreaks(Loaded& loaded)
{
    const BreakCounts breaks = countBreaks(loaded.text);
    if (breaks.cr == 0 && breaks.lf > 0) {
        loaded.lineBreaks = LineBreaks::Lf;
        return true;
    }
    loaded.lineBreaks = LineBreaks::CrLf;
    if (breaksAreAll(breaks, LineBreaks::CrLf))
        return true;
    const qsizetype size = sizeWithLineBreaks(loaded.text.size(), breaks, LineBreaks::CrLf);
    if (size > Capacity)
        return false;
    loaded.text = convertLineBreaks(loaded.text, size, LineBreaks::CrLf);
    return true;
}

// A socket, for one, cannot be opened at all: say what it is rather than "No such device or address".
QString whyNotOpened(const QByteArray& name, int errorNumber)
{
    struct stat status { };
    if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return notAPlainFile(status.st_mode);
    return errorText(errorNumber);
}

LoadResult failure(QString error)
{
    return {std::nullopt, std::move(error)};
}

} // namespace

bool isFile(const QString& path)
{
    struct stat status { };
    return !path.isEmpty() && nameProblem(path).isEmpty()
        && ::stat(systemName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

LoadResult load(const QString& path)
{
    if (const QString why = nameProblem(path); !why.isEmpty())
        return failure(cannotOpen(path, why));
    // Without O_NONBLOCK a FIFO put in the file's place would block the open for ever.
    const QByteArray name = systemName(path);
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return failure(cannotOpen(path, whyNotOpened(name, errno)));
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return failure(cannotOpen(path, errorText(errno)));
    if (!S_ISREG(status.st_mode))
        return failure(cannotOpen(path, notAPlainFile(status.st_mode)));
    if (status.st_size > Capacity)
        return failure(TooLarge);
    ReadResult read = readAtMost(file.get(), status.st_size, Capacity + 1);
    if (read.error)
        return failure(cannotOpen(path, errorText(read.error)));
    if (read.bytes.size() > Capacity)
        return failure(TooLarge);
    file.close();

    Loaded loaded;
    loaded.encoding = encodingOf(read.bytes);
    std::optional<QByteArray> text = textOf(std::move(read.bytes), loaded.encoding);
    if (!text)
        return failure(TooLarge);
    loaded.text = std::move(*text);
    if (!takeLineBreaks(loaded))
        return failure(TooLarge);
    return {std::move(loaded), {}};
}

QString nameProblem(const QString& path)
{
    if (path.contains(QChar(u'\0')))
        return QStringLiteral("A file name cannot hold a NUL character");
    struct stat status { };
    if (path.contains(QChar(0xFFFD)) && ::lstat(systemName(path).constData(), &status) != 0)
        return QStringLiteral("The name holds \uFFFD (U+FFFD), which stands for bytes of a name on disk that "
                              "are not UTF-8, so the name on disk cannot be known: rename the file or "
                              "folder, or choose another name");
    return {};
}

QString cannotOpenMessage(const QString& path, const QString& why)
{
    return cannotOpen(path, why);
}

} // namespace scriptfile
