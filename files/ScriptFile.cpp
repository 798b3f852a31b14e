#include "ScriptFile.h"

#include "SystemFiles.h"
#include "TextBytes.h"

#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Line breaks that are all LF or all CR LF stay (so do none at all); any other mix is made CR LF.
bool breaksStay(const BreakCounts& breaks)
{
    return breaks.cr == 0 || breaksAreAll(breaks, LineBreaks::CrLf);
}

// The text's line breaks, made CR LF where they do not stay. False when the text then would not fit the
// output area.
bool takeLineBreaks(Loaded& loaded)
{
    const BreakCounts breaks = countBreaks(loaded.text);
    loaded.lineBreaks = breaks.cr == 0 && breaks.lf > 0 ? LineBreaks::Lf : LineBreaks::CrLf;
    if (breaksStay(breaks))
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

// Opens a script file for reading, refusing what load() refuses before it reads: the message for the
// error box, or empty.
QString openToRead(const QString& path, FileDescriptor& file, struct stat& status)
{
    if (const QString why = nameProblem(path); !why.isEmpty())
        return cannotOpen(path, why);
    // Without O_NONBLOCK a FIFO put in the file's place would block the open for ever.
    const QByteArray name = systemName(path);
    file.reset(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        return cannotOpen(path, whyNotOpened(name, errno));
    if (::fstat(file.get(), &status) != 0)
        return cannotOpen(path, errorText(errno));
    if (!S_ISREG(status.st_mode))
        return cannotOpen(path, notAPlainFile(status.st_mode));
    if (status.st_size > Capacity)
        return TooLarge;
    return {};
}

// Fills `buffer` from the descriptor as far as the file goes: the bytes read, or -1 with errno set.
qsizetype readUpTo(int fd, char* buffer, qsizetype size)
{
    qsizetype total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, buffer + total, std::size_t(size - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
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
    FileDescriptor file;
    struct stat status { };
    if (const QString error = openToRead(path, file, status); !error.isEmpty())
        return failure(error);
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

QString readInPieces(const QString& path, qsizetype pieceBytes, const std::function<bool(qint64)>& sized,
    const std::function<bool(QByteArrayView)>& piece)
{
    FileDescriptor file;
    struct stat status { };
    if (const QString error = openToRead(path, file, status); !error.isEmpty())
        return error;
    if (!sized(status.st_size))
        return {};
    const std::unique_ptr<char[]> buffer(new char[std::size_t(pieceBytes)]);
    for (qint64 total = 0;;) {
        const qsizetype got = readUpTo(file.get(), buffer.get(), pieceBytes);
        if (got < 0)
            return cannotOpen(path, errorText(errno));
        total += got;
        // A file that grew past the area's capacity while it was read.
        if (total > Capacity)
            return TooLarge;
        if (got > 0 && !piece(QByteArrayView(buffer.get(), got)))
            return {};
        if (got < pieceBytes)
            return {};
    }
}

struct PiecesOfFile::State {
    FileDescriptor file;
    Utf8Check utf8;
    BreakCounts breaks;
    bool endsInCr = false; // the last piece did: a CR LF may be cut between two pieces
    bool failed = false;

    void check(QByteArrayView piece)
    {
        utf8.add(piece);
        const BreakCounts counts = countBreaks(piece);
        breaks.cr += counts.cr;
        breaks.lf += counts.lf;
        breaks.crLf += counts.crLf + (endsInCr && piece.startsWith('\n') ? 1 : 0);
        endsInCr = piece.endsWith('\r');
    }
};

PiecesOfFile::PiecesOfFile() : m(std::make_unique<State>()) { }
PiecesOfFile::~PiecesOfFile() = default;

QString PiecesOfFile::open(const QString& path)
{
    struct stat status { };
    if (const QString error = openToRead(path, m->file, status); !error.isEmpty())
        return error;
    char start[Utf8Bom.size()];
    if (::pread(m->file.get(), start, sizeof start, 0) == Utf8Bom.size()
        && QByteArrayView(start, sizeof start) == Utf8Bom)
        ::lseek(m->file.get(), Utf8Bom.size(), SEEK_SET);
    return {};
}

qsizetype PiecesOfFile::read(char* into, qsizetype size)
{
    const qsizetype got = m->failed ? -1 : readUpTo(m->file.get(), into, size);
    if (got < 0) {
        m->failed = true;
        return -1;
    }
    m->check(QByteArrayView(into, got));
    return got;
}

bool PiecesOfFile::loadKeepsTheBytes()
{
    char piece[64 * 1024];
    while (m->utf8.validSoFar()) {
        const qsizetype got = read(piece, sizeof piece);
        if (got <= 0)
            break;
    }
    return !m->failed && m->utf8.valid() && breaksStay(m->breaks);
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
