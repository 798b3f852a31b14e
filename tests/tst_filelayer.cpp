#include "FileDecoding.h"
#include "SaveSteps.h"
#include "ScriptFile.h"
#include "SetAside.h"
#include "TextBytes.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using scriptfile::Encoding;
using scriptfile::LineBreaks;

// These let the data tables carry the types as columns. The macro specializes a template of Qt's,
// so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(scriptfile::Encoding)
Q_DECLARE_METATYPE(scriptfile::LineBreaks)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Serves as a group id too. The system takes the bare number, so no account has to exist for it.
constexpr uid_t Nobody = 65534;

// Hidden is needed to see the dot files a save makes, System to see FIFOs, sockets and dangling
// links. The list comes sorted by name, so tests can compare it with a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Uses lstat, so for a symbolic link the answer is about the link and not its target. When the
// call fails the struct stays zeroed: a missing file shows inode 0 and mode 0.
struct stat statusOf(const QString& path)
{
    struct stat status { };
    lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// The byte at index b has the value b, which lets a test look up a character by its byte. The
// whole is not valid UTF-8, since 0x80 follows 0x7F with no lead byte, so decoding it gives
// windows-1252.
QByteArray everyByte()
{
    QByteArray bytes;
    // The counter is an int because it has to reach 256 to end the loop; an 8-bit one would wrap
    // to 0 first.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// The status is what waitpid gave, to be read with the W... macros. The output means something
// only once childFailure() has answered with an empty string.
struct ChildResult {
    bool finished = false; // false: killed at the time limit
    int status = 0;
    QByteArray output;
};

// Runs `work` in a forked child and returns what it gave back, so that a call that blocks or kills its
// process fails the test instead of hanging it or ending it.
ChildResult runInChild(const std::function<QByteArray()>& work)
{
    constexpr qint64 TimeLimitMs = 20000;
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    // The child is a copy of the test process, so `work` can use captured references as they are.
    // What it changes in memory, in the environment or in its limits is lost when it ends; only
    // files and the pipe carry anything back.
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const QByteArray output = work();
        // A pipe may take only part of the bytes in one write, so the loop goes on from where the
        // last one stopped. The parent reads while the child is still running, so output larger
        // than the pipe's buffer does not block for good.
        for (qsizetype done = 0; done < output.size();) {
            const ssize_t written
                = write(channel[1], output.data() + done, std::size_t(output.size() - done));
            if (written <= 0)
                _exit(2);
            done += written;
        }
        // Returning here would go on with the rest of the test in the child as well. _exit rather
        // than exit, so that exit handlers and buffered output copied from the parent do not run
        // or print a second time.
        _exit(0);
    }
    // The parent has to give up its own copy of the write end: read() reports the end of the data
    // only when no process holds that end open any more.
    close(channel[1]);
    ChildResult result;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < TimeLimitMs) {
        pollfd ready{channel[0], POLLIN, 0};
        // Wakes when there is data or when the child's end is closed. After a timeout or an
        // interrupting signal the loop condition decides whether any time is left.
        if (poll(&ready, 1, int(TimeLimitMs - clock.elapsed())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        // Nothing more to read means the child's end is closed, which also happens when a signal
        // ends the child. So `finished` says only that it ended within the time; childFailure()
        // learns from the status how it ended.
        if (got <= 0) {
            result.finished = true;
            break;
        }
        result.output.append(buffer, got);
    }
    close(channel[0]);
    // The kill comes before the wait, since waitpid has no time limit of its own and would hang on
    // a blocked child. The wait is done in either case, so no zombie process stays behind.
    if (!result.finished)
        kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    return result;
}

// Empty when the child ran to its end; otherwise what went wrong.
QString childFailure(const ChildResult& child)
{
    // Asked first, because a child killed at the time limit would otherwise be reported as ended
    // by a signal. The exit status below has a meaning only once a signal has been ruled out.
    if (!child.finished)
        return QStringLiteral("still running after the time limit");
    if (WIFSIGNALED(child.status))
        return QStringLiteral("ended by signal %1").arg(WTERMSIG(child.status));
    if (WEXITSTATUS(child.status) != 0)
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(child.status));
    return {};
}

// What save() answers, run in a child.
ChildResult saveInChild(const QString& path, const QByteArray& bytes, const std::function<bool()>& setUp = {})
{
    // The output is empty after a save without error and otherwise holds its message. The text for
    // a failed set-up matches no message the tests expect, so such a run fails the comparison
    // instead of passing unseen.
    return runInChild([&] {
        if (setUp && !setUp())
            return QByteArray("<set-up failed>");
        return scriptfile::save(path, bytes).error.toUtf8();
    });
}

// Lowers the soft limit alone, which needs no privilege; the hard limit stays as it was. A write
// that crosses the limit is cut short, and one that starts at it fails with EFBIG and raises
// SIGXFSZ. Pipes are not limited, so the child's answer still gets through.
bool limitFileSize(rlim_t limit)
{
    rlimit lower{};
    getrlimit(RLIMIT_FSIZE, &lower);
    lower.rlim_cur = limit;
    return setrlimit(RLIMIT_FSIZE, &lower) == 0;
}

// In a child: go on as "nobody" when running as root, for whom permissions would not apply.
bool dropRoot()
{
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. The supplementary groups are emptied too, as root's could still open files that
    // "nobody" may not. Without root there is nothing to drop and the answer is true.
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0);
}

// In a child: a small file system of its own at `folder`, gone when the child ends. False where the
// system does not let this process mount.
bool mountSmallFileSystem(const QString& folder)
{
    // Where "/" is a shared mount, a new mount would spread to the parent's namespace even after
    // unshare, so the whole tree is made private first. The 64 KB size lets fillUp() finish after
    // about 16 blocks.
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0;
}

// Writes until the file system is full.
bool fillUp(const QString& file)
{
    // Unbuffered, so that each write reaches the file system and its return value tells of a full
    // disk. With a buffer the bytes would be accepted first and the failure would show only at a
    // flush.
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    // A short count or -1 ends the loop; the file stays in place and keeps the space taken.
    while (filler.write(block) == block.size()) { }
    return true;
}

// A listening Unix socket at a name, closed when it goes.
class Socket {
public:
    // bind() is what creates the name in the file system. Closing the descriptor does not remove
    // it; that is left to the removal of the temporary folder.
    explicit Socket(const QString& path) : m_fd(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Strictly less, so that the zeroed structure still holds a NUL after the name. A longer
        // path leaves m_bound false, and the tests check isBound() before they go on.
        if (m_fd >= 0 && std::size_t(name.size()) < sizeof address.sun_path) {
            std::copy(name.begin(), name.end(), address.sun_path);
            m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
    }
    ~Socket() { close(m_fd); }
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool isBound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

} // namespace

class TestFileLayer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadThenSaveKeepsTheText_data();
    void loadThenSaveKeepsTheText();
    void decodeTellsTheEncoding_data();
    void decodeTellsTheEncoding();
    void everyWindows1252ByteRoundTrips();
    void encodeRefusesWhatTheEncodingCannotHold_data();
    void encodeRefusesWhatTheEncodingCannotHold();
    void lineBreakConversions_data();
    void lineBreakConversions();
    void scanningLinesCountsAsByteByByte_data();
    void scanningLinesCountsAsByteByByte();

    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void onlyPlainFilesAreReplaced_data();
    void onlyPlainFilesAreReplaced();
    void onlyPlainFilesAreLoaded_data();
    void onlyPlainFilesAreLoaded();
    void procFilesLoad();
    void longNames();
    void saveFollowsLinks();
    void ownerAndGroupAreKept();
    void readOnlyFolderIsWrittenInPlace_data();
    void readOnlyFolderIsWrittenInPlace();
    void fullAndReadOnlyFileSystems_data();
    void fullAndReadOnlyFileSystems();
    void whatTheOldFileHadIsKept_data();
    void whatTheOldFileHadIsKept();
    void renameThatCannotReplaceGoesInPlace_data();
    void renameThatCannotReplaceGoesInPlace();
    void failedFolderSyncIsAWarning();
    void failuresInPlaceKeepTheOldBytes_data();
    void failuresInPlaceKeepTheOldBytes();
    void killedSavesInPlaceLoseNothing();
    void staleTempFilesGo_data();
    void staleTempFilesGo();
    void namesTheSystemCannotHold_data();
    void namesTheSystemCannotHold();

    void savesInPlaceTakeTurns();
    void filesArePrivateWhileWritten_data();
    void filesArePrivateWhileWritten();
    void accessListsAndAttributesAreKept_data();
    void accessListsAndAttributesAreKept();
    void linksInOpenStickyFolders_data();
    void linksInOpenStickyFolders();
    void onlyLeftoversOfTheSavedFileGo_data();
    void onlyLeftoversOfTheSavedFileGo();

    void aTextSetAsideComesBackWhole_data();
    void aTextSetAsideComesBackWhole();
    void aTextThatCannotBeSetAsideIsNone();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A level below m_cache, so that this folder can belong to "nobody" while the one above stays
    // the test's own. cachedCopies() is also empty when no "vellisk" folder has been made in it.
    QString cacheHome() const { return m_cache->filePath("home"); }
    // The copies of old bytes in the cache folder.
    QStringList cachedCopies() const { return entries(cacheHome() + "/vellisk"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_cache;
};

void TestFileLayer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Copies of old bytes go to a cache folder of the test's own, which children saving as "nobody" may
    // write too.
    m_cache = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cache->isValid());
    QVERIFY(QDir(m_cache->path()).mkdir("home"));
    // QTemporaryDir makes its folder with mode 0700, which another user could not pass through to
    // reach "home".
    QCOMPARE(chmod(QFile::encodeName(m_cache->path()).constData(), 0755), 0);
    if (geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(cacheHome()).constData(), Nobody, Nobody), 0);
    // Set in this process and inherited by the forked children. A child that needs another place
    // sets it again for itself alone.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
    // Some tests set the hook in this process rather than in a child; left in place, it would fire
    // in the saves of the next test.
    scriptfile::detail::injectedFault = nullptr;
}

void TestFileLayer::cleanup()
{
    // A folder a test made read-only must be writable again to be removed.
    for (const QString& name : entries(m_dir->path()))
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The removal happens in this destructor, so the permissions have to be back before it. The
    // cache folder is replaced by the next init() instead.
    m_dir.reset();
}

// Each row gives the bytes on disk, what load() must make of them and what is on disk after
// saving. Breaks that are all LF stay LF. Any other mix, a lone CR, and a text with no break at
// all count as CR LF, and the text is converted on loading.
void TestFileLayer::loadThenSaveKeepsTheText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<LineBreaks>("lineBreaks");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray utf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba\r\nline\r\n");
    QTest::newRow("utf-8, CR LF") << utf8 << utf8 << Encoding::Utf8 << LineBreaks::CrLf << utf8;
    QTest::newRow("LF kept") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << Encoding::Utf8
                             << LineBreaks::Lf << QByteArray("a\nb\n");
    QTest::newRow("lone CR made CR LF") << QByteArray("a\rb") << QByteArray("a\r\nb") << Encoding::Utf8
                                        << LineBreaks::CrLf << QByteArray("a\r\nb");
    // LF followed by CR is not a pair. The text has three breaks, LF, CR and LF, and each becomes
    // CR LF, so there is an empty line between a and b.
    QTest::newRow("LF then CR is two breaks")
        << QByteArray("a\n\rb\n") << QByteArray("a\r\n\r\nb\r\n") << Encoding::Utf8 << LineBreaks::CrLf
        << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("CR LF and LF mixed") << QByteArray("a\r\nb\nc") << QByteArray("a\r\nb\r\nc")
                                        << Encoding::Utf8 << LineBreaks::CrLf << QByteArray("a\r\nb\r\nc");
    QTest::newRow("LF and a final CR") << QByteArray("a\nb\r") << QByteArray("a\r\nb\r\n") << Encoding::Utf8
                                       << LineBreaks::CrLf << QByteArray("a\r\nb\r\n");
    QTest::newRow("no final break") << QByteArray("a\nb") << QByteArray("a\nb") << Encoding::Utf8
                                    << LineBreaks::Lf << QByteArray("a\nb");
    QTest::newRow("no break at all") << QByteArray("abc") << QByteArray("abc") << Encoding::Utf8
                                     << LineBreaks::CrLf << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << QByteArray() << Encoding::Utf8 << LineBreaks::CrLf
                           << QByteArray();
    QTest::newRow("byte-order mark alone")
        << QByteArray("\xef\xbb\xbf") << QByteArray() << Encoding::Utf8WithBom << LineBreaks::CrLf
        << QByteArray("\xef\xbb\xbf");
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // "\xbfcaf" would be read as one escape.
    QTest::newRow("byte-order mark and LF")
        << QByteArray("\xef\xbb\xbf"
                      "caf\xc3\xa9\n")
        << QByteArray("caf\xc3\xa9\n") << Encoding::Utf8WithBom << LineBreaks::Lf
        << QByteArray("\xef\xbb\xbf"
                      "caf\xc3\xa9\n");
    // The length has to be given, since a constructor without it would stop at the first NUL: 6
    // letters and digits, 2 NULs, the byte 1, CR and LF make 11.
    const QByteArray nul("AC1015\0\0\x01\r\n", 11);
    QTest::newRow("NUL bytes") << nul << nul << Encoding::Utf8 << LineBreaks::CrLf << nul;
    // U+2028, U+2029, U+FDD0, U+FDD1 and, not at the start, U+FEFF. None of them may be taken for
    // a line break or dropped, so the final CR LF alone decides the style. The literal is split
    // here too, as b to e are hex digits.
    const QByteArray separators("a\xe2\x80\xa8"
                                "b\xe2\x80\xa9"
                                "c\xef\xb7\x90"
                                "d\xef\xb7\x91"
                                "e\xef\xbb\xbf\r\n");
    QTest::newRow("separators, noncharacters, inner byte-order mark")
        << separators << separators << Encoding::Utf8 << LineBreaks::CrLf << separators;
    // The byte E9 before a space is no UTF-8 sequence, and one such place makes the whole file
    // windows-1252. 0x80 becomes the euro sign, 0x9F becomes U+0178, and 0x81, which has no
    // character there, becomes U+0081, so that each can be written back as the same byte.
    QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80\x81\x9f\xa0\xff\n")
                                  << QByteArray("caf\xc3\xa9 \xe2\x82\xac\xc2\x81\xc5\xb8\xc2\xa0\xc3\xbf\n")
                                  << Encoding::Windows1252 << LineBreaks::Lf
                                  << QByteArray("caf\xe9 \x80\x81\x9f\xa0\xff\n");
    QByteArray breaksMadeCrLf = everyByte();
    // After the first replace the bytes run 09 0D 0A 0B 0C 0D 0E. Replacing every CR would also
    // hit the one just added before 0A, so the second replace looks for the CR that follows 0C.
    // The result is 258 bytes long.
    breaksMadeCrLf.replace('\n', "\r\n").replace("\x0c\r", "\x0c\r\n"); // the LF at 0x0A, the CR at 0x0D
    // The expected text comes from decode() itself, so this row checks that load() agrees with it;
    // everyWindows1252ByteRoundTrips() checks the characters.
    QTest::newRow("every byte, as windows-1252")
        << everyByte()
        << scriptfile::withLineBreaks(scriptfile::decode(everyByte(), nullptr), LineBreaks::CrLf)
        << Encoding::Windows1252 << LineBreaks::CrLf << breaksMadeCrLf;
}

void TestFileLayer::loadThenSaveKeepsTheText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QFETCH(Encoding, encoding);
    QFETCH(LineBreaks, lineBreaks);
    QFETCH(QByteArray, saved);
    writeFile(path("in.wor"), bytes);
    const scriptfile::LoadResult result = scriptfile::load(path("in.wor"));
    QVERIFY2(result.loaded, qPrintable(result.error));
    QCOMPARE(result.loaded->text, text);
    QCOMPARE(result.loaded->encoding, encoding);
    QCOMPARE(result.loaded->lineBreaks, lineBreaks);
    const std::optional<QByteArray> encoded = scriptfile::encode(result.loaded->text, encoding);
    QVERIFY(encoded);
    // Saved under a second name, so the bytes compared below come from a file that did not exist
    // before.
    QCOMPARE(scriptfile::save(path("out.wor"), *encoded).error, QString());
    QCOMPARE(readFile(path("out.wor")), saved);
}

// The rule the rows pin down: bytes that are valid UTF-8 from end to end are UTF-8, with or
// without a mark, and a single fault anywhere makes them windows-1252.
void TestFileLayer::decodeTellsTheEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    // Eight bytes, so that rows can put a character at a chosen place around a multiple of eight.
    // In the second row seven letters come first, so the lead byte C3 has index 7 and its
    // continuation A9 index 8.
    const QByteArray word(8, 'w');
    QTest::newRow("ASCII over several words") << word + word + "abc" << Encoding::Utf8;
    QTest::newRow("a sequence across a word's end")
        << QByteArray(7, 'a') + "\xc3\xa9" + word << Encoding::Utf8;
    QTest::newRow("four bytes, up to U+10FFFF")
        << QByteArray("\xf0\x9f\x97\xba\xf4\x8f\xbf\xbf") << Encoding::Utf8;
    QTest::newRow("noncharacters") << QByteArray("\xef\xbf\xbf\xef\xb7\x90") << Encoding::Utf8;
    QTest::newRow("two byte-order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << Encoding::Utf8WithBom;
    // C0 AF would decode to 0x2F, a slash, which UTF-8 allows in one byte only; the next row
    // spells the same character in three.
    QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << Encoding::Windows1252;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << Encoding::Windows1252;
    // ED A0 80 would be U+D800, half of a surrogate pair, and F4 90 80 80 in the next row
    // U+110000, one past the last code point. Both follow the bit pattern of UTF-8 and are still
    // refused.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << Encoding::Windows1252;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << Encoding::Windows1252;
    QTest::newRow("cut at the end") << word + word + "\xe2\x82" << Encoding::Windows1252;
    QTest::newRow("lone continuation byte after a word") << word + "\x80" << Encoding::Windows1252;
    // The mark does not settle the matter. The text falls back to windows-1252 with the three
    // bytes of the mark kept as characters, or encoding it again would lose them.
    QTest::newRow("byte-order mark, then not UTF-8")
        << QByteArray("\xef\xbb\xbf\xe9") << Encoding::Windows1252;
}

void TestFileLayer::decodeTellsTheEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    Encoding found = Encoding::Utf8;
    const QByteArray text = scriptfile::decode(bytes, &found);
    QCOMPARE(found, encoding);
    if (encoding == Encoding::Utf8)
        QCOMPARE(text, bytes);
    if (encoding == Encoding::Utf8WithBom)
        QCOMPARE(text, bytes.mid(3));
    // Whatever encoding was chosen, going back must give the very same bytes, so that a file
    // opened and saved unchanged stays as it was.
    QCOMPARE(scriptfile::encode(text, encoding), std::optional<QByteArray>(bytes));
}

void TestFileLayer::everyWindows1252ByteRoundTrips()
{
    // 256 bytes and then 253 more: byte b of the second run stands at index 253 + b, three places
    // off its alignment in the first.
    const QByteArray bytes = everyByte() + everyByte().mid(3); // the second time off the word boundary
    Encoding encoding = Encoding::Utf8;
    const QByteArray text = scriptfile::decode(bytes, &encoding);
    QCOMPARE(encoding, Encoding::Windows1252);
    const QString characters = QString::fromUtf8(text);
    // Each windows-1252 byte becomes one UTF-16 unit, so an index into the bytes is also an index
    // into the characters below.
    QCOMPARE(characters.size(), bytes.size());
    // Outside 0x80 to 0x9F windows-1252 has the code points of Latin-1, so the character's number
    // is the byte itself. Three bytes from inside that range are checked one by one after the
    // loop.
    for (int b = 0; b < 256; ++b)
        if (b < 0x80 || b >= 0xA0)
            QCOMPARE(characters[b].unicode(), char16_t(b));
    QCOMPARE(characters[0x80], QChar(0x20AC));
    QCOMPARE(characters[0x81], QChar(0x81)); // undefined in windows-1252: kept as the C1 control
    QCOMPARE(characters[0x9F], QChar(0x178));
    QCOMPARE(scriptfile::encode(text, Encoding::Windows1252), std::optional<QByteArray>(bytes));
}

// An empty optional means that encode() must refuse the text as a whole, rather than put a
// substitute for the character it cannot write.
void TestFileLayer::encodeRefusesWhatTheEncodingCannotHold_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<std::optional<QByteArray>>("bytes");
    const QByteArray nul("a\0b\xe2\x80\xa8", 6);
    QTest::newRow("UTF-8 as it is") << nul << Encoding::Utf8 << std::optional(nul);
    QTest::newRow("byte-order mark added") << QByteArray("a") << Encoding::Utf8WithBom
                                           << std::optional(QByteArray("\xef\xbb\xbf"
                                                                       "a"));
    QTest::newRow("euro sign") << QByteArray("\xe2\x82\xac") << Encoding::Windows1252
                               << std::optional(QByteArray("\x80"));
    QTest::newRow("Polish letter after ASCII")
        << QByteArray(9, 'a') + "\xc5\x82" << Encoding::Windows1252 << std::optional<QByteArray>();
    // Written as byte 0x80 it would be read back as the euro sign, so it is refused. U+0081
    // differs: its byte has no other character, and it does go through.
    QTest::newRow("U+0080, whose byte is the euro sign")
        << QByteArray("\xc2\x80") << Encoding::Windows1252 << std::optional<QByteArray>();
    QTest::newRow("map emoji") << QByteArray("\xf0\x9f\x97\xba") << Encoding::Windows1252
                               << std::optional<QByteArray>();
    QTest::newRow("not UTF-8") << QByteArray("\xff") << Encoding::Windows1252 << std::optional<QByteArray>();
}

void TestFileLayer::encodeRefusesWhatTheEncodingCannotHold()
{
    QFETCH(QByteArray, text);
    QFETCH(Encoding, encoding);
    QFETCH(std::optional<QByteArray>, bytes);
    QCOMPARE(scriptfile::encode(text, encoding), bytes);
}

// Two rules at once: which style lineBreaksOf() finds, and what the text becomes in either style.
// A single CR or CR LF among LFs makes the style CR LF, and so does having no break.
void TestFileLayer::lineBreakConversions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LineBreaks>("style");
    QTest::addColumn<QByteArray>("asLf");
    QTest::addColumn<QByteArray>("asCrLf");
    QTest::newRow("empty") << QByteArray() << LineBreaks::CrLf << QByteArray() << QByteArray();
    QTest::newRow("no break") << QByteArray("ab") << LineBreaks::CrLf << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("LF") << QByteArray("a\nb\n") << LineBreaks::Lf << QByteArray("a\nb\n")
                        << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << LineBreaks::CrLf << QByteArray("a\nb")
                           << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << LineBreaks::CrLf << QByteArray("a\nb\n")
                             << QByteArray("a\r\nb\r\n");
    QTest::newRow("LF then CR is two breaks")
        << QByteArray("\n\ra") << LineBreaks::CrLf << QByteArray("\n\na") << QByteArray("\r\n\r\na");
    const QByteArray line(20, 'x');
    QTest::newRow("mixed, longer lines") << line + "\r\n" + line + "\n" + line + "\r" + line
                                         << LineBreaks::CrLf << line + "\n" + line + "\n" + line + "\n" + line
                                         << line + "\r\n" + line + "\r\n" + line + "\r\n" + line;
    // The lengths are given for the sake of the NUL: 4 bytes with LF and 5 once the CR is added.
    QTest::newRow("NUL kept") << QByteArray("a\0\nb", 4) << LineBreaks::Lf << QByteArray("a\0\nb", 4)
                              << QByteArray("a\0\r\nb", 5);
}

void TestFileLayer::scanningLinesCountsAsByteByByte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no break") << QByteArray(200, 'x');
    QTest::newRow("only breaks") << QByteArray("\r\n\n\r\r\n");
    QTest::newRow("CR LF across 64 bytes") << QByteArray(63, 'x') + "\r\n" + QByteArray(10, 'y');
    QTest::newRow("CR at the end of 64 bytes, then x") << QByteArray(63, 'x') + "\rx\n";
    QTest::newRow("LF CR") << QByteArray("a\n\rb");
    for (const int length : {62, 63, 64, 65, 127, 128, 129})
        QTest::addRow("lines of %d", length) << (QByteArray(length, 'x') + '\n').repeated(5) + "tail";
    QTest::newRow("a long line after short ones")
        << QByteArray("ab\n").repeated(40) + QByteArray(300, 'x') + "\r\n" + QByteArray("c\n").repeated(40);
    QTest::newRow("a short line after a long one")
        << QByteArray(70, 'x') + "\n" + QByteArray(3, 'y') + "\n" + QByteArray(100, 'z');
    QRandomGenerator random(7);
    for (int row = 0; row < 200; ++row) {
        QByteArray text(random.bounded(1, 400), 'x');
        for (char& byte : text) // mostly short lines, at times long ones
            if (random.bounded(row % 4 == 0 ? 200 : 12) == 0)
                byte = "\r\n"[random.bounded(2)];
        QTest::addRow("random %d", row) << text;
    }
}

// One pass over a text, 64 bytes at a time, against one byte at a time.
void TestFileLayer::scanningLinesCountsAsByteByByte()
{
    QFETCH(QByteArray, text);
    scriptfile::detail::LineScan expected;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        (text[i] == '\r' ? expected.breaks.cr : expected.breaks.lf)++;
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
            ++expected.breaks.crLf;
        if (!expected.hasBreak)
            expected.firstLine = i;
        else
            expected.longestBetween = std::max(expected.longestBetween, i - lineStart);
        expected.hasBreak = true;
        lineStart = i + 1;
    }
    if (expected.hasBreak)
        expected.lastLine = text.size() - lineStart;
    else
        expected.firstLine = text.size();

    const scriptfile::detail::LineScan scan = scriptfile::detail::scanLines(text);
    QCOMPARE(scan.breaks.cr, expected.breaks.cr);
    QCOMPARE(scan.breaks.lf, expected.breaks.lf);
    QCOMPARE(scan.breaks.crLf, expected.breaks.crLf);
    QCOMPARE(scan.hasBreak, expected.hasBreak);
    QCOMPARE(scan.firstLine, expected.firstLine);
    QCOMPARE(scan.longestBetween, expected.longestBetween);
    QCOMPARE(scan.lastLine, expected.lastLine);
}

void TestFileLayer::lineBreakConversions()
{
    QFETCH(QByteArray, text);
    QFETCH(LineBreaks, style);
    QFETCH(QByteArray, asLf);
    QFETCH(QByteArray, asCrLf);
    QCOMPARE(scriptfile::lineBreaksOf(text), style);
    QCOMPARE(scriptfile::withLineBreaks(text, LineBreaks::Lf), asLf);
    QCOMPARE(scriptfile::withLineBreaks(text, LineBreaks::CrLf), asCrLf);
}

void TestFileLayer::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    // A few bytes stay in a write buffer where one is used: only a checked flush sees the failure.
    QTest::newRow("a few bytes") << QByteArray("the new one") << 4;
    // Sixteen times the limit, so the failure comes in the middle of the writing, with part of the
    // new text already on disk.
    QTest::newRow("a megabyte") << QByteArray(1 << 20, 'x') << 64 * 1024;
}

void TestFileLayer::fullDiskKeepsTheOldFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    const QString file = path("script.wor");
    writeFile(file, "the old script\r\n");
    // No SIGXFSZ handler here: save() must keep the signal from ending the child.
    const ChildResult child = saveInChild(file, text, [limit] { return limitFileSize(rlim_t(limit)); });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    // The reason at the end is the system's text for EFBIG, so the failed write itself must reach
    // the message, and not the failure of some later step.
    QCOMPARE(QString::fromUtf8(child.output), QString("Cannot create file \"%1\". File too large").arg(file));
    QCOMPARE(readFile(file), QByteArray("the old script\r\n"));
    // The unfinished new file must be gone as well as the old one intact.
    QCOMPARE(entries(m_dir->path()), QStringList{"script.wor"});
}

// A save must leave each of these as it is and say what stands there. Replacing one by a rename
// would destroy it, and writing into it would send the text elsewhere.
void TestFileLayer::onlyPlainFilesAreReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << "fifo"
                          << "Is a named pipe (FIFO), not a plain file";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "Is a named pipe (FIFO), not a plain file";
    QTest::newRow("socket") << "socket"
                            << "Is a socket, not a plain file";
    QTest::newRow("folder") << "folder"
                            << "Is a directory";
    QTest::newRow("symlink loop") << "loop"
                                  << "Too many levels of symbolic links";
    QTest::newRow("device") << "device"
                            << "Is a device, not a plain file";
}

void TestFileLayer::onlyPlainFilesAreReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString target = path("target");
    const QByteArray name = QFile::encodeName(target);
    std::unique_ptr<Socket> socket;
    if (kind == "fifo") {
        QCOMPARE(mkfifo(name.constData(), 0644), 0);
    } else if (kind == "link to fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
        // A relative target is looked up from the folder of the link, so the bare name finds the
        // FIFO beside it.
        QVERIFY(QFile::link("fifo", target));
    } else if (kind == "socket") {
        socket = std::make_unique<Socket>(target);
        QVERIFY(socket->isBound());
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir("target"));
    } else if (kind == "loop") {
        // The two links point at each other, so following them never arrives at a file.
        QVERIFY(QFile::link("other", target));
        QVERIFY(QFile::link("target", path("other")));
    } else if (mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        QSKIP("Making a device node needs root (and CAP_MKNOD)");
    }
    const QStringList before = entries(m_dir->path());
    const struct stat status = statusOf(target);

    // In a child, because opening a FIFO for writing blocks until some process reads from it.
    const ChildResult child = saveInChild(target, "text");
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    QCOMPARE(QString::fromUtf8(child.output), QString("Cannot create file \"%1\". %2").arg(target, why));
    QCOMPARE(entries(m_dir->path()), before);
    // The same mode and inode show that the thing was not removed and made again. For the link
    // these are the link's own, as statusOf() does not follow it.
    QCOMPARE(statusOf(target).st_mode, status.st_mode);
    QCOMPARE(statusOf(target).st_ino, status.st_ino);
}

void TestFileLayer::onlyPlainFilesAreLoaded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << "fifo"
                          << "Is a named pipe (FIFO), not a plain file";
    QTest::newRow("socket") << "socket"
                            << "Is a socket, not a plain file";
    QTest::newRow("folder") << "folder"
                            << "Is a directory";
    QTest::newRow("/dev/null") << "/dev/null"
                               << "Is a device, not a plain file";
    QTest::newRow("/dev/zero, endless") << "/dev/zero"
                                        << "Is a device, not a plain file";
}

void TestFileLayer::onlyPlainFilesAreLoaded()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString file = name.startsWith('/') ? name : path(name);
    // The FIFO, the socket and the folder are made for every row; the row only picks which path is
    // loaded.
    QVERIFY(mkfifo(QFile::encodeName(path("fifo")).constData(), 0644) == 0);
    const Socket socket(path("socket"));
    QVERIFY(socket.isBound());
    QVERIFY(QDir(m_dir->path()).mkdir("folder"));
    QVERIFY(!scriptfile::isFile(file));

    // In a child, because a load that did open these could wait for ever on the FIFO, which has no
    // writer, or never reach the end of /dev/zero.
    const ChildResult child = runInChild([&] {
        const scriptfile::LoadResult result = scriptfile::load(file);
        return result.loaded ? QByteArray("<loaded>") : result.error.toUtf8();
    });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    QCOMPARE(QString::fromUtf8(child.output), QString("Cannot open file \"%1\". %2").arg(file, why));
}

void TestFileLayer::procFilesLoad()
{
    // The system reports their size as 0.
    const scriptfile::LoadResult result = scriptfile::load("/proc/self/status");
    QVERIFY2(result.loaded, qPrintable(result.error));
    // Both the first line and one further down must be there, so a load that trusts the reported
    // size and takes the file for empty fails here.
    QVERIFY(result.loaded->text.startsWith("Name:\t"));
    QVERIFY(result.loaded->text.contains("\nPid:\t"));
    QCOMPARE(result.loaded->lineBreaks, LineBreaks::Lf);
}

void TestFileLayer::longNames()
{
    // 251 letters and ".wor" make 255 bytes, the longest name common Linux file systems take. A
    // temporary name made by adding to the file's name would be too long, so the save has to cope
    // with that by itself.
    const QString longest = path(QString(251, 'n') + ".wor");
    writeFile(longest, "old");
    QCOMPARE(scriptfile::save(longest, "new").error, QString());
    QCOMPARE(readFile(longest), QByteArray("new"));
    QCOMPARE(entries(m_dir->path()).size(), 1);

    // One more letter makes 256 bytes. The message must be about the file's own name, and nothing
    // may be left in the folder.
    const QString tooLong = path(QString(252, 'n') + ".wor");
    QCOMPARE(scriptfile::save(tooLong, "new").error,
        QString("Cannot create file \"%1\". File name too long").arg(tooLong));
    QCOMPARE(entries(m_dir->path()).size(), 1);
}

void TestFileLayer::saveFollowsLinks()
{
    QVERIFY(QDir(m_dir->path()).mkdir("scripts"));
    writeFile(path("scripts/target.wor"), "old");
    // A chain of two relative links, first to middle to scripts/target.wor, and then one link
    // whose target does not exist yet.
    QVERIFY(QFile::link("scripts/target.wor", path("middle")));
    QVERIFY(QFile::link("middle", path("first")));
    QVERIFY(QFile::link("scripts/new.wor", path("dangling")));

    QCOMPARE(scriptfile::save(path("first"), "new").error, QString());
    QCOMPARE(scriptfile::save(path("dangling"), "made").error, QString());
    QCOMPARE(readFile(path("scripts/target.wor")), QByteArray("new"));
    QCOMPARE(readFile(path("scripts/new.wor")), QByteArray("made"));
    // A rename over the link's own name would have put a plain file there and left the target with
    // its old text.
    QVERIFY(QFileInfo(path("first")).isSymLink());
    QVERIFY(QFileInfo(path("dangling")).isSymLink());
    QCOMPARE(entries(path("scripts")), (QStringList{"new.wor", "target.wor"}));
}

void TestFileLayer::ownerAndGroupAreKept()
{
    if (geteuid() != 0)
        QSKIP("Giving a file to another user needs root");
    const QString file = path("theirs.wor");
    writeFile(file, "old");
    const QByteArray name = QFile::encodeName(file);
    QCOMPARE(chown(name.constData(), Nobody, Nobody), 0);
    QCOMPARE(chmod(name.constData(), 0640), 0);
    // Saved by root in this process: without care a file made anew would belong to root, and the
    // other user would lose it.
    QCOMPARE(scriptfile::save(file, "new").error, QString());
    QCOMPARE(readFile(file), QByteArray("new"));
    const struct stat status = statusOf(file);
    QCOMPARE(status.st_uid, Nobody);
    QCOMPARE(status.st_gid, gid_t(Nobody));
    // The mask leaves out the file type and keeps the permissions with the setuid, setgid and
    // sticky bits.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
}

// A limit of 0 means none, and an empty `why` means that the save must succeed. Mode 0 goes with
// the row that has no file.
void TestFileLayer::readOnlyFolderIsWrittenInPlace_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("why");
    QTest::newRow("group-writable file") << true << 0664 << QByteArray("new\n") << 0 << "";
    // The limit lies between the two sizes on purpose. The new text of 4096 bytes fails at 40,
    // while the 33 old bytes still fit, so they can be copied beforehand and put back afterwards.
    QTest::newRow("failed write puts the old bytes back")
        << true << 0664 << QByteArray(4096, 'x') << 40 << "File too large";
    QTest::newRow("file that may not be written")
        << true << 0444 << QByteArray("new\n") << 0 << "Permission denied";
    QTest::newRow("new file") << false << 0 << QByteArray("new\n") << 0 << "Permission denied";
}

void TestFileLayer::readOnlyFolderIsWrittenInPlace()
{
    QFETCH(bool, exists);
    QFETCH(int, mode);
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QString, why);
    // 33 bytes against the 4 of "new\n": written over without being cut to the new size, the file
    // would keep the tail of the old text.
    const QByteArray old("the old script, longer than new\r\n");
    const QString folder = path("locked"), file = path("locked/script.wor");
    QVERIFY(QDir(m_dir->path()).mkdir("locked"));
    if (exists) {
        writeFile(file, old);
        // As root the child saves as "nobody", who may write the file through its group only.
        if (geteuid() == 0)
            QCOMPARE(chown(QFile::encodeName(file).constData(), 0, Nobody), 0);
        QCOMPARE(chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    }
    // The temporary folder starts as 0700, and the child saving as "nobody" has to get through it.
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    // Without write permission on the folder no file can be made in it or renamed over another,
    // which leaves writing into the existing file.
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const ino_t inode = statusOf(file).st_ino;

    const ChildResult child
        = saveInChild(file, text, [limit] { return dropRoot() && (!limit || limitFileSize(rlim_t(limit))); });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    if (why.isEmpty()) {
        QCOMPARE(QString::fromUtf8(child.output), QString());
        QCOMPARE(readFile(file), text);
        // The same inode shows that the old file was written into and not replaced.
        QCOMPARE(statusOf(file).st_ino, inode);
    } else {
        QCOMPARE(QString::fromUtf8(child.output), QString("Cannot create file \"%1\". %2").arg(file, why));
        // readFile() gives "<unreadable>" for a file that is not there, so this also checks that
        // the failed save made none.
        QCOMPARE(readFile(file), exists ? old : QByteArray("<unreadable>"));
    }
    QCOMPARE(entries(folder), exists ? QStringList{"script.wor"} : QStringList());
    // Whether the save went well or the old bytes were put back, the copy taken beforehand is no
    // longer needed and must be gone.
    QCOMPARE(cachedCopies(), QStringList());
}

void TestFileLayer::fullAndReadOnlyFileSystems_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    QTest::newRow("full, a few bytes") << "full"
                                       << "script.wor"
                                       << "No space left on device";
    QTest::newRow("read-only, existing file") << "read-only"
                                              << "script.wor"
                                              << "Read-only file system";
    QTest::newRow("read-only, new file") << "read-only"
                                         << "new.wor"
                                         << "Read-only file system";
}

void TestFileLayer::fullAndReadOnlyFileSystems()
{
    QFETCH(QString, state);
    QFETCH(QString, name);
    QFETCH(QString, why);
    const QString folder = path("mounted"), file = path("mounted/" + name);
    QVERIFY(QDir(m_dir->path()).mkdir("mounted"));

    // The file system lives in the child only, so the child reports what it leaves.
    const ChildResult child = runInChild([&]() -> QByteArray {
        if (!mountSmallFileSystem(folder))
            return "<cannot mount>";
        // Written before the file system is filled or turned read-only, as neither state would let
        // it be made afterwards.
        writeFile(folder + "/script.wor", "the old script\r\n");
        if (state == "full" && !fillUp(folder + "/filler"))
            return "<cannot fill>";
        if (state == "read-only"
            && mount("none", QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
                != 0)
            return "<cannot make read-only>";
        return scriptfile::save(file, "the new one").error.toUtf8() + '|' + readFile(folder + "/script.wor")
            + '|' + entries(folder).join(',').toUtf8();
    });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    if (child.output == "<cannot mount>")
        QSKIP("Mounting a file system of its own needs root (and CAP_SYS_ADMIN)");
    // On the full file system the filler is still there; beyond it no temporary file may remain.
    const QString existing = state == "full" ? "filler,script.wor" : "script.wor";
    QCOMPARE(QString::fromUtf8(child.output),
        QString("Cannot create file \"%1\". %2|the old script\r\n|%3").arg(file, why, existing));
}

// Covers both ways of saving. A rename brings a new file, whose owner, group and mode have to be
// set again; writing in place keeps the file but can lose mode bits, since a write by an ordinary
// user clears setgid on an executable file.
void TestFileLayer::whatTheOldFileHadIsKept_data()
{
    QTest::addColumn<bool>("theirs"); // the file belongs to another user, who lets the saver write it
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("another user's file, shared folder") << true << 0777 << 0666 << false << 0666;
    QTest::newRow("another user's file, sticky shared folder") << true << 01777 << 0666 << false << 0666;
    QTest::newRow("own file 2775, rename") << false << 0755 << 02775 << false << 02775;
    QTest::newRow("own file 2775, in place") << false << 0555 << 02775 << false << 02775;
    // A rename would give the new text to one of the names and leave the other with the old, so a
    // file with two names has to be written in place.
    QTest::newRow("two hard links") << false << 0755 << 0644 << true << 0644;
    // Only the owner may set setgid again after a write has cleared it.
    QTest::newRow("another user's setgid file") << true << 0777 << 02777 << false << 0777;
}

void TestFileLayer::whatTheOldFileHadIsKept()
{
    QFETCH(bool, theirs);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, hardLink);
    QFETCH(int, modeAfter);
    if (theirs && geteuid() != 0)
        QSKIP("Giving a file to another user needs root");
    // As root the child saves as "nobody", and the own files are nobody's.
    const bool root = geteuid() == 0;
    const uid_t me = root ? Nobody : geteuid();
    const gid_t myGroup = root ? gid_t(Nobody) : getegid();
    // Ids with no account needed behind them, both different from "nobody", so that a save that
    // took the file over would show.
    constexpr uid_t Them = 1234;
    constexpr gid_t TheirGroup = 4321;
    const QString folder = path("shared"), file = path("shared/script.wor"), link = path("shared/link.wor");
    QVERIFY(QDir(m_dir->path()).mkdir("shared"));
    writeFile(file, "the old script\r\n");
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    const QByteArray name = QFile::encodeName(file);
    if (root) {
        // Owners before modes: changing the owner can clear setuid and setgid, so a chmod done
        // first could lose the bits under test.
        QCOMPARE(chown(name.constData(), theirs ? Them : me, theirs ? TheirGroup : myGroup), 0);
        QCOMPARE(chown(QFile::encodeName(folder).constData(), me, myGroup), 0);
    }
    QCOMPARE(chmod(name.constData(), mode_t(fileMode)), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    const QStringList before = entries(folder);

    const ChildResult child = saveInChild(file, "the new one\r\n", dropRoot);
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    QCOMPARE(QString::fromUtf8(child.output), QString());
    QCOMPARE(readFile(file), QByteArray("the new one\r\n"));
    // Both names must show the new text, so they are still one file.
    if (hardLink)
        QCOMPARE(readFile(link), QByteArray("the new one\r\n"));
    const struct stat status = statusOf(file);
    QCOMPARE(status.st_uid, theirs ? Them : me);
    QCOMPARE(status.st_gid, theirs ? TheirGroup : myGroup);
    QCOMPARE(status.st_mode & 07777, mode_t(modeAfter));
    QCOMPARE(entries(folder), before);
    QCOMPARE(cachedCopies(), QStringList());
}

namespace {
// The hook's lambda captures nothing and takes what it needs from these. A child forked after
// injectFault() counts down its own copies.
int g_faultError = 0;
int g_faultsLeft = 0;
scriptfile::detail::Step g_faultStep = scriptfile::detail::Step::Rename;

// Makes the next `times` runs of `step` fail with `error`.
void injectFault(scriptfile::detail::Step step, int error, int times)
{
    g_faultStep = step;
    g_faultError = error;
    g_faultsLeft = times;
    scriptfile::detail::injectedFault = [](scriptfile::detail::Step at) {
        // Zero lets the step go ahead for real, and any other value is the errno it appears to
        // fail with. Once the count is used up the step works again, which is how a test lets a
        // first try fail and a later one succeed.
        if (at != g_faultStep || g_faultsLeft == 0)
            return 0;
        --g_faultsLeft;
        return g_faultError;
    };
}
} // namespace

void TestFileLayer::renameThatCannotReplaceGoesInPlace_data()
{
    QTest::addColumn<int>("error");
    QTest::newRow("device or resource busy") << EBUSY;
    QTest::newRow("another file system") << EXDEV;
    // Error 0 stands for the real thing: the file is bind-mounted on itself, and the system
    // refuses to rename over a mount point.
    QTest::newRow("a file mounted on its own name") << 0;
}

void TestFileLayer::renameThatCannotReplaceGoesInPlace()
{
    QFETCH(int, error);
    const QString file = path("script.wor");
    writeFile(file, "the old script\r\n");
    const ino_t inode = statusOf(file).st_ino;
    const ChildResult child = runInChild([&]() -> QByteArray {
        // Set inside the child, so that neither the fault nor the mount outlasts it.
        if (error)
            injectFault(scriptfile::detail::Step::Rename, error, 1);
        else if (!(unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                     && mount(QFile::encodeName(file).constData(), QFile::encodeName(file).constData(),
                            nullptr, MS_BIND, nullptr)
                         == 0))
            return "<cannot mount>";
        return scriptfile::save(file, "the new one").error.toUtf8();
    });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    if (child.output == "<cannot mount>")
        QSKIP("A bind mount needs root (and CAP_SYS_ADMIN)");
    QCOMPARE(QString::fromUtf8(child.output), QString());
    QCOMPARE(readFile(file), QByteArray("the new one"));
    // The rename was given up and the old file written into. The listing below shows that the new
    // file meant for the rename was cleared away.
    QCOMPARE(statusOf(file).st_ino, inode);
    QCOMPARE(entries(m_dir->path()), QStringList{"script.wor"});
}

void TestFileLayer::failedFolderSyncIsAWarning()
{
    const QString file = path("script.wor");
    writeFile(file, "the old script\r\n");
    injectFault(scriptfile::detail::Step::SyncFolder, EIO, 1);
    const scriptfile::SaveResult result = scriptfile::save(file, "the new one");
    // By the time the folder is synced the new file is already in place, so the save counts as
    // done: no error, only a warning.
    QCOMPARE(result.error, QString());
    QCOMPARE(result.warning,
        QString("\"%1\" was saved, but the system could not confirm that its folder is on disk "
                "(Input/output error): the save may not survive a power loss")
            .arg(file));
    QCOMPARE(readFile(file), QByteArray("the new one"));
    // The one fault has been used up, so the warning must not carry over to the next save.
    QCOMPARE(scriptfile::save(file, "again").warning, QString());
}

// One failing cut breaks the save, and the old bytes go back. With two, putting them back fails as
// well, and the copy is then the one place that still has them. With none, the save stops before
// it touches the file.
void TestFileLayer::failuresInPlaceKeepTheOldBytes_data()
{
    QTest::addColumn<int>("cutFailures");
    QTest::addColumn<QString>("cache"); // where the cache folder is; empty for the test's own
    QTest::addColumn<QString>("why");
    QTest::newRow("the old bytes put back") << 1 << "" << "Input/output error";
    QTest::newRow("putting them back fails too") << 2 << "" << "Input/output error";
    // The cache folder would lie below script.wor, which is a plain file, so it cannot be created
    // and the system answers "Not a directory".
    QTest::newRow("no room for a copy")
        << 0 << "script.wor/cache"
        << "Saving it in place needs a copy of its old bytes first, and none could be made: Not a directory";
}

void TestFileLayer::failuresInPlaceKeepTheOldBytes()
{
    QFETCH(int, cutFailures);
    QFETCH(QString, cache);
    QFETCH(QString, why);
    // A read-only folder makes the save go in place, with the copy in the cache folder.
    const QString folder = path("locked"), file = path("locked/script.wor");
    QVERIFY(QDir(m_dir->path()).mkdir("locked"));
    // 3 MiB of old text and 5 MiB of new. The new one is longer, so putting the old bytes back
    // also means cutting the file down to its former size.
    const QByteArray old(3 << 20, 'o'), text(5 << 20, 'n');
    writeFile(file, old);
    if (geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const ChildResult child = runInChild([&] {
        if (!dropRoot())
            return QByteArray("<set-up failed>");
        if (!cache.isEmpty())
            qputenv("XDG_CACHE_HOME", QFile::encodeName(path("locked/" + cache)));
        // Set after the user has been dropped and only in this child, so the save in the second
        // child below runs without it.
        injectFault(scriptfile::detail::Step::CutToSize, EIO, cutFailures);
        const scriptfile::SaveResult result = scriptfile::save(file, text);
        return (result.error + '|' + result.keptCopy).toUtf8();
    });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    const QStringList copies = cachedCopies();
    // With at most one failure the file has its old bytes, so a copy would be of no more use and
    // none may be named or left.
    if (cutFailures < 2) {
        QCOMPARE(QString::fromUtf8(child.output), QString("Cannot create file \"%1\". %2|").arg(file, why));
        QCOMPARE(readFile(file), old);
        QCOMPARE(copies, QStringList());
        return;
    }
    QCOMPARE(copies.size(), 1);
    const QString copy = cacheHome() + "/vellisk/" + copies[0];
    QVERIFY2(copies[0].endsWith("-script.wor.vellisk-old"), qPrintable(copies[0]));
    QCOMPARE(QString::fromUtf8(child.output),
        QString("Cannot create file \"%1\". %2. Its old bytes are kept in \"%3\".|%3").arg(file, why, copy));
    QCOMPARE(readFile(copy), old);
    // The copy may hold text that others were not allowed to read, so it is for its owner alone,
    // whatever the file's mode.
    QCOMPARE(statusOf(copy).st_mode & 07777, mode_t(0600));

    // The next save is told of the copy, leaves it, and keeps its own copy apart.
    const ChildResult next = runInChild([&] {
        if (!dropRoot())
            return QByteArray("<set-up failed>");
        const QStringList left = scriptfile::leftCopies(file);
        return (left.join(',') + '|' + scriptfile::save(file, "new").error).toUtf8();
    });
    QVERIFY2(childFailure(next).isEmpty(), qPrintable(childFailure(next)));
    QCOMPARE(QString::fromUtf8(next.output), copy + '|');
    QCOMPARE(readFile(file), QByteArray("new"));
    // The same list as before: the second save removed its own copy and did not touch the older
    // one, which may still be the user's only good text.
    QCOMPARE(cachedCopies(), copies);
    QCOMPARE(readFile(copy), old);
}

void TestFileLayer::killedSavesInPlaceLoseNothing()
{
    // A second name makes every save go in place, with its copy beside the file.
    const QString file = path("script.wor"), copy = path(".script.wor.vellisk-old");
    // Made empty first, because a hard link needs an existing file.
    writeFile(file, {});
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("link")).constData()), 0);
    // A fresh seed for each run of the test, so the kills fall at other moments every time.
    QRandomGenerator random(QRandomGenerator::global()->generate());
    constexpr qsizetype MiB = 1 << 20;
    // Sizes spread evenly over the powers of two from 1 to 200 MB, so that most runs are short.
    const auto size = [&] { return qsizetype(MiB * std::exp2(random.bounded(std::log2(200.0)))); };
    QElapsedTimer clock;
    clock.start();
    int runs = 0, killed = 0, copiesLeft = 0;
    // Ends after 40 runs or 6 seconds, whichever comes first; the time is looked at only between
    // runs.
    for (; clock.elapsed() < 6000 && runs < 40; ++runs) {
        const QByteArray old(size(), 'o'), text(size(), 'n');
        {
            // Truncated and written through its own name, which keeps the inode and so the second
            // name. The block closes the file before the fork, so all the old bytes are in it when
            // the save starts.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(out.write(old), old.size());
        }
        const pid_t pid = fork();
        if (pid == 0)
            _exit(scriptfile::save(file, text).error.isEmpty() ? 0 : 1);
        // Up to about the time the save takes.
        QThread::usleep(random.bounded(quint64(1000 + 3000 * (old.size() + text.size()) / MiB)));
        // The wait before this grows with the sizes: for 10 MiB old and 10 MiB new it is anything
        // up to 61 ms, so the kill may come before, during or after the writing. A child that has
        // already ended is not affected and shows its exit status below.
        kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        killed += WIFSIGNALED(status) ? 1 : 0;
        // A child that was not killed in time must have saved without error.
        QVERIFY(WIFSIGNALED(status) || WEXITSTATUS(status) == 0);
        const QByteArray now = readFile(file);
        // Either text in full is a good outcome. Anything else is a file caught half-written, and
        // then the copy beside it has to hold all of the old bytes and be reported by
        // leftCopies().
        if (now == old || now == text) {
            QCOMPARE(readFile(path("link")), now);
        } else {
            QCOMPARE(scriptfile::leftCopies(file), QStringList{copy});
            QCOMPARE(readFile(copy), old);
            ++copiesLeft;
        }
        // What the kill left goes before the next run.
        for (const QString& name : entries(m_dir->path()))
            if (name.startsWith('.'))
                QVERIFY(QFile::remove(path(name)));
    }
    // For information only: how many runs reach the half-written state depends on timing, so no
    // number of them is demanded.
    qInfo("%lld ms: %d saves in place of 1 to 200 MB, %d killed, %d left the old bytes only in the copy",
        clock.elapsed(), runs, killed, copiesLeft);
}

void TestFileLayer::staleTempFilesGo_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("removed");
    QTest::newRow("older than the program, not in use") << "old" << true;
    QTest::newRow("locked by a save in progress") << "locked" << false;
    QTest::newRow("newer than the program") << "new" << false;
}

void TestFileLayer::staleTempFilesGo()
{
    QFETCH(QString, state);
    QFETCH(bool, removed);
    const QString file = path("script.wor");
    writeFile(file, "the old script\r\n");
    // A save killed just before its rename.
    const ChildResult killed = runInChild([&] {
        // Ends the child at the moment of the rename, with the new file complete and no cleaning
        // up done. Exit status 0 makes childFailure() treat it as a run that went well.
        scriptfile::detail::injectedFault = [](scriptfile::detail::Step step) {
            if (step == scriptfile::detail::Step::Rename)
                _exit(0);
            return 0;
        };
        return scriptfile::save(file, "the new one").error.toUtf8();
    });
    QVERIFY2(childFailure(killed).isEmpty(), qPrintable(childFailure(killed)));
    // Six letters or digits after the dash is the form a leftover has;
    // onlyLeftoversOfTheSavedFileGo() checks that names close to it are left alone.
    const QStringList left = entries(m_dir->path()).filter(QRegularExpression("^\\.script\\.wor\\.vellisk-[A-Za-z0-9]{6}$"));
    QCOMPARE(left.size(), 1);
    const QByteArray temp = QFile::encodeName(path(left[0]));
    QCOMPARE(readFile(path(left[0])), QByteArray("the new one"));
    // An hour back puts the file before the start of this process, so it can belong to no save
    // this program has under way.
    if (state != "new") {
        const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        QCOMPARE(utimensat(AT_FDCWD, temp.constData(), anHourAgo, 0), 0);
    }
    // Opened in every row but locked in one, so being open alone does not protect a file. An flock
    // lock belongs to this open of the file, so it stands in the way of save() even within the
    // same process.
    const int lock = open(temp.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    if (state == "locked")
        QCOMPARE(flock(lock, LOCK_EX), 0);

    QCOMPARE(scriptfile::save(file, "saved").error, QString());
    close(lock);
    QCOMPARE(readFile(file), QByteArray("saved"));
    // The names are in the order entries() sorts them, with the dot first.
    const QStringList after = removed ? QStringList{"script.wor"} : QStringList{left[0], "script.wor"};
    QCOMPARE(entries(m_dir->path()), after);
}

void TestFileLayer::namesTheSystemCannotHold_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // the name of a file there, as the system holds it
    QTest::addColumn<QString>("name");      // the name given
    QTest::addColumn<QString>("why");       // empty: the name is the file's
    // Decoding puts U+FFFD in place of the byte E9, so the name given no longer leads back to the
    // file on disk.
    const QString notUtf8 = QFile::decodeName("caf\xe9.wor");
    // The file out.txt really is there: a name passed on as a C string would end at the NUL, and
    // out.txt would be loaded and overwritten instead. The length 12 counts the NUL.
    QTest::newRow("NUL") << QByteArray("out.txt") << QString::fromUtf8("out.txt\0.bak", 12)
                         << "A file name cannot hold a NUL character";
    QTest::newRow("a name on disk that is not UTF-8")
        << QByteArray("caf\xe9.wor") << notUtf8
        << "The name holds \uFFFD (U+FFFD), which stands for bytes of a name on disk that are not UTF-8, so "
           "the name on disk cannot be known: rename the file or folder, or choose another name";
    // Here the character truly is in the name on disk, so the name must work. U+FFFD alone is
    // therefore no reason to refuse.
    QTest::newRow("U+FFFD, the file's real name")
        << QByteArray("caf\xef\xbf\xbd.wor") << QString::fromUtf8("caf\xef\xbf\xbd.wor") << "";
}

void TestFileLayer::namesTheSystemCannotHold()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, name);
    QFETCH(QString, why);
    // Put together from bytes and opened through the system's own call, since Qt's file classes
    // could not express a name that is not UTF-8.
    const QByteArray real = QFile::encodeName(m_dir->path()) + '/' + onDisk;
    const int fd = open(real.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(write(fd, "old", 3), 3);
    close(fd);
    const QString file = path(name);
    const scriptfile::LoadResult loaded = scriptfile::load(file);
    const QString saved = scriptfile::save(file, "new").error;
    QFile onDiskFile(QFile::decodeName(real));
    if (why.isEmpty()) {
        QVERIFY(scriptfile::isFile(file));
        QVERIFY2(loaded.loaded, qPrintable(loaded.error));
        QCOMPARE(saved, QString());
    } else {
        QVERIFY(!scriptfile::isFile(file));
        QCOMPARE(scriptfile::nameProblem(file), why);
        QCOMPARE(loaded.error, QString("Cannot open file \"%1\". %2").arg(file, why));
        QCOMPARE(saved, QString("Cannot create file \"%1\". %2").arg(file, why));
    }
    // QDir neither lists nor removes a name that is not UTF-8: the system's own calls do.
    int files = 0;
    // Names that start with a dot are left out, and with them "." and "..", so a count of 1 means
    // that no second file was made under a changed name.
    if (DIR* dir = opendir(QFile::encodeName(m_dir->path()).constData())) {
        while (const dirent* entry = readdir(dir))
            files += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    QCOMPARE(files, 1);
    const int check = open(real.constData(), O_RDONLY);
    char bytes[8] = {};
    QCOMPARE(read(check, bytes, sizeof bytes), 3);
    close(check);
    // Done here because the temporary folder could not be removed with this file still inside.
    QCOMPARE(unlink(real.constData()), 0);
    // The buffer was zeroed, so the three bytes read end in a NUL. A refused save must have left
    // "old" there.
    QCOMPARE(QByteArray(bytes), why.isEmpty() ? QByteArray("new") : QByteArray("old"));
}

namespace {
int g_readyFd = -1;

// A process forked to hold a save midway, killed when it goes.
struct HeldSave {
    pid_t pid = -1;
    int ready = -1; // readable once the save is about to write its new bytes
    ~HeldSave()
    {
        // Above zero only: kill() takes -1 for every process it may signal and 0 for its own
        // group. A test that has ended the child itself sets pid back to -1, so a reused number is
        // not signalled.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (ready >= 0)
            close(ready);
    }
};

// Starts save(path, bytes) in a child that stops for good as it is about to write the new bytes.
void holdSave(HeldSave& held, const QString& file, const QByteArray& bytes)
{
    int channel[2];
    QCOMPARE(pipe(channel), 0);
    held.pid = fork();
    if (held.pid == 0) {
        close(channel[0]);
        g_readyFd = channel[1];
        // The child reports with one byte and then never returns from the hook, so the save stays
        // where it is with its lock held. pause() returns after a handled signal, hence the loop.
        scriptfile::detail::injectedFault = [](scriptfile::detail::Step step) {
            if (step == scriptfile::detail::Step::Write) {
                [[maybe_unused]] const ssize_t told = write(g_readyFd, "w", 1);
                for (;;)
                    pause();
            }
            return 0;
        };
        scriptfile::save(file, bytes);
        _exit(0);
    }
    close(channel[1]);
    held.ready = channel[0];
    pollfd ready{held.ready, POLLIN, 0};
    // Returning only after that byte makes sure the save has got as far as the writing step; a
    // fixed delay could be too short.
    QCOMPARE(poll(&ready, 1, 20000), 1);
    char told = 0;
    QCOMPARE(read(held.ready, &told, 1), ssize_t(1));
}
} // namespace

void TestFileLayer::savesInPlaceTakeTurns()
{
    // A second name makes both saves go in place, over the same file.
    const QString file = path("script.wor");
    const QByteArray old(4 << 20, 'o'), first(4 << 20, '1'), second(3 << 20, '2');
    writeFile(file, old);
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("link")).constData()), 0);
    HeldSave held;
    holdSave(held, file, first);
    // A failed check in holdSave() returns from that function alone, so the test has to ask
    // whether to stop.
    if (QTest::currentTestFailed())
        return;

    const ChildResult waiting = runInChild([&] {
        // Shortened in this child only, so the second save gives up after a tenth of a second
        // instead of the usual wait.
        scriptfile::detail::saveLockWait = std::chrono::milliseconds(100);
        return scriptfile::save(file, second).error.toUtf8();
    });
    QVERIFY2(childFailure(waiting).isEmpty(), qPrintable(childFailure(waiting)));
    QCOMPARE(QString::fromUtf8(waiting.output),
        QString("Cannot create file \"%1\". It is being saved by another program; try again once that save "
                "is done")
            .arg(file));
    // The held save has made its copy but written nothing yet, and the refused one must not have
    // touched the file.
    QCOMPARE(readFile(file), old);

    // Killed midway, the first save holds the file no longer: the next one goes ahead, told of its copy.
    kill(held.pid, SIGKILL);
    // Waiting for the process to be gone makes sure the system has released its lock before the
    // next save asks for it.
    QCOMPARE(waitpid(held.pid, nullptr, 0), held.pid);
    held.pid = -1;
    // The first save took its copy before it was about to write, so the kill left it behind, and
    // leftCopies() must name it.
    QCOMPARE(scriptfile::leftCopies(file), QStringList{path(".script.wor.vellisk-old")});
    QCOMPARE(scriptfile::save(file, second).error, QString());
    QCOMPARE(readFile(file), second);
    QCOMPARE(readFile(path("link")), second);
}

namespace {
// Shared with the hook, which is a plain function and gets nothing but the step. The test sets
// these again before each save.
QString g_watched;      // the folder whose hidden files the hook looks at
QStringList g_hidden;   // what it saw: "name mode"
bool g_privateWhileWritten = true;

// At the write of the new bytes, every hidden file the save made is readable by its owner alone.
int lookAtHiddenFiles(scriptfile::detail::Step step)
{
    if (step != scriptfile::detail::Step::Write)
        return 0;
    for (const QString& name : entries(g_watched))
        if (name.startsWith('.')) {
            const mode_t mode = statusOf(g_watched + '/' + name).st_mode & 07777;
            // Cut at the first dash, as the tail of a temporary name changes from save to save:
            // ".script.wor.vellisk-Ab12Cd" is noted as ".script.wor.vellisk". The copy of the old
            // bytes, ending in "-old", shortens to the same text.
            g_hidden.append(name.section('-', 0, 0) + ' ' + QString::number(mode, 8));
            g_privateWhileWritten = g_privateWhileWritten && (mode & 077) == 0;
        }
    return 0;
}
} // namespace

void TestFileLayer::filesArePrivateWhileWritten_data()
{
    QTest::addColumn<int>("mode"); // of the file there; 0: no file yet
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("hidden"); // the hidden file there as the new bytes are written
    QTest::addColumn<int>("modeAfter");
    // With the umask of 022 set for the save, a new file gets 0666 less 022, which is 0644.
    QTest::newRow("new file") << 0 << false << ".script.wor.vellisk" << 0644;
    QTest::newRow("file 0664") << 0664 << false << ".script.wor.vellisk" << 0664;
    QTest::newRow("file 0604") << 0604 << false << ".script.wor.vellisk" << 0604;
    QTest::newRow("in place, the copy of the old bytes") << 0664 << true << ".script.wor.vellisk" << 0664;
}

void TestFileLayer::filesArePrivateWhileWritten()
{
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    QFETCH(QString, hidden);
    QFETCH(int, modeAfter);
    const QString file = path("script.wor");
    if (mode) {
        writeFile(file, "the old script\r\n");
        QCOMPARE(chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    }
    // The second name forces the save in place, and the hidden file seen is then the copy of the
    // old bytes.
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("link")).constData()), 0);
    g_watched = m_dir->path();
    g_hidden.clear();
    g_privateWhileWritten = true;
    scriptfile::detail::injectedFault = lookAtHiddenFiles;
    // Belongs to the whole process, so it is put back right after the save and before any check
    // that could leave the function.
    const mode_t mask = umask(022);
    const QString error = scriptfile::save(file, "the new one").error;
    umask(mask);
    QCOMPARE(error, QString());
    // Exactly one, which also proves that the hook ran; with none seen, the check of the modes
    // would pass without having looked at anything.
    QCOMPARE(g_hidden.size(), 1);
    QVERIFY2(g_hidden[0].startsWith(hidden + ' '), qPrintable(g_hidden[0]));
    QVERIFY2(g_privateWhileWritten, qPrintable(g_hidden.join(", ")));
    QCOMPARE(readFile(file), QByteArray("the new one"));
    QCOMPARE(statusOf(file).st_mode & 07777, mode_t(modeAfter));
    QCOMPARE(entries(m_dir->path()), inPlace ? (QStringList{"link", "script.wor"}) : QStringList{"script.wor"});
}

namespace {
// An extended attribute of the file, or "<none>".
QByteArray attributeOf(const QString& file, const char* name)
{
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t size = lgetxattr(QFile::encodeName(file).constData(), name, value.data(), std::size_t(value.size()));
    return size < 0 ? QByteArray("<none>") : value.left(size);
}

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The exit code means something only after a normal exit. A program that cannot be started or
    // takes longer than 20 seconds counts as failed too.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}
} // namespace

void TestFileLayer::accessListsAndAttributesAreKept_data()
{
    QTest::addColumn<QStringList>("fileAcl");   // setfacl's arguments for the file, before its name
    QTest::addColumn<QStringList>("folderAcl"); // and for the folder
    QTest::addColumn<bool>("userAttribute");    // the file has user.comment
    QTest::addColumn<bool>("copyFails");        // the rename's new file cannot take the attributes
    QTest::addColumn<bool>("inPlace");
    const QStringList none;
    const QStringList bob{"-m", "u:1234:rw"};
    QTest::newRow("0640 with user 1234 rw") << bob << none << false << false << false;
    // A failure to copy the attributes to the new file has to turn the save to writing in place,
    // where the old file keeps them by itself.
    QTest::newRow("0640 with user 1234 rw, in place") << bob << none << false << true << true;
    QTest::newRow("user attribute") << none << none << true << false << false;
    QTest::newRow("user attribute, in place") << none << none << true << true << true;
    // The folder's default list is inherited by files made in it, so -b strips it from script.wor.
    // The file a rename brings in is made in that same folder and must not hand the inherited list
    // to a file that had none.
    QTest::newRow("no list, folder with a default list")
        << QStringList{"-b"} << QStringList{"-d", "-m", "u:1234:rw"} << false << false << false;
}

void TestFileLayer::accessListsAndAttributesAreKept()
{
    QFETCH(QStringList, fileAcl);
    QFETCH(QStringList, folderAcl);
    QFETCH(bool, userAttribute);
    QFETCH(bool, copyFails);
    QFETCH(bool, inPlace);
    if (QStandardPaths::findExecutable("setfacl").isEmpty())
        QSKIP("setfacl (Debian package acl) is not installed");
    const QString folder = path("shared"), file = path("shared/script.wor");
    QVERIFY(QDir(m_dir->path()).mkdir("shared"));
    if (!folderAcl.isEmpty())
        QVERIFY(runs("setfacl", folderAcl + QStringList{folder}));
    writeFile(file, "the old script\r\n");
    // Before setfacl, because on a file with an access list chmod changes the mask of the list and
    // no longer the group's entry.
    QCOMPARE(chmod(QFile::encodeName(file).constData(), 0640), 0);
    if (!fileAcl.isEmpty() && !runs("setfacl", fileAcl + QStringList{file}))
        QSKIP("This file system has no access control lists");
    if (userAttribute
        && lsetxattr(QFile::encodeName(file).constData(), "user.comment", "roads", 5, 0) != 0)
        QSKIP("This file system has no user attributes");
    const QByteArray acl = attributeOf(file, "system.posix_acl_access");
    const QByteArray comment = attributeOf(file, "user.comment");
    const struct stat before = statusOf(file);
    if (copyFails)
        injectFault(scriptfile::detail::Step::CopyAttributes, EPERM, 1);

    QCOMPARE(scriptfile::save(file, "the new one").error, QString());
    QCOMPARE(readFile(file), QByteArray("the new one"));
    const struct stat after = statusOf(file);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(attributeOf(file, "system.posix_acl_access"), acl);
    QCOMPARE(attributeOf(file, "user.comment"), comment);
    // A changed inode means a rename and an unchanged one a save in place, so each row also proves
    // that it went the way it was meant to.
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(entries(folder), QStringList{"script.wor"});

    // A new file gets what the folder gives a file made there.
    const QString made = path("shared/made.wor"), saved = path("shared/saved.wor");
    // A file written the ordinary way serves as the model, so the expected mode and list follow
    // from the umask and from the folder's default list.
    writeFile(made, "made");
    QCOMPARE(scriptfile::save(saved, "saved").error, QString());
    QCOMPARE(statusOf(saved).st_mode, statusOf(made).st_mode);
    QCOMPARE(attributeOf(saved, "system.posix_acl_access"), attributeOf(made, "system.posix_acl_access"));
}

// A link is refused only when three things come together: the folder is sticky, anyone may write
// it, and the link belongs neither to the saver nor to the folder's owner. Each row after the
// first changes one of these, and the link is followed.
void TestFileLayer::linksInOpenStickyFolders_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("linkOwner");
    QTest::addColumn<bool>("followed");
    QTest::newRow("sticky, another user's link") << 01777 << "another user" << false;
    QTest::newRow("sticky, the saver's own link") << 01777 << "saver" << true;
    QTest::newRow("sticky, the folder owner's link") << 01777 << "folder owner" << true;
    QTest::newRow("sticky, not writable by all, another user's link") << 01775 << "another user" << true;
    QTest::newRow("not sticky, another user's link") << 0777 << "another user" << true;
}

void TestFileLayer::linksInOpenStickyFolders()
{
    QFETCH(int, folderMode);
    QFETCH(QString, linkOwner);
    QFETCH(bool, followed);
    if (geteuid() != 0)
        QSKIP("Links of other users need root");
    // The child saves as "nobody" a file of its own, through a link in root's shared folder.
    constexpr uid_t Them = 1234;
    const QString folder = path("open"), file = path("script.wor"), link = path("open/script.wor");
    QVERIFY(QDir(m_dir->path()).mkdir("open"));
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    writeFile(file, "the old script\r\n");
    QCOMPARE(chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
    QVERIFY(QFile::link(file, link));
    const uid_t owner = linkOwner == "saver" ? Nobody : linkOwner == "folder owner" ? 0 : Them;
    // lchown changes the link itself; chown would follow it and give away the file.
    QCOMPARE(lchown(QFile::encodeName(link).constData(), owner, owner), 0);

    const ChildResult child = saveInChild(link, "the new one", dropRoot);
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    if (followed) {
        QCOMPARE(QString::fromUtf8(child.output), QString());
        QCOMPARE(readFile(file), QByteArray("the new one"));
    } else {
        QCOMPARE(QString::fromUtf8(child.output),
            QString("Cannot create file \"%1\". \"%1\" is a symbolic link in a folder that anyone may write "
                    "(sticky, as /tmp is), and it belongs neither to you nor to the folder's owner: it is not "
                    "followed")
                .arg(link));
        QCOMPARE(readFile(file), QByteArray("the old script\r\n"));
    }
    // Followed or refused, the link stays a link, and nothing has been added beside the file.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(entries(m_dir->path()), (QStringList{"open", "script.wor"}));
}

namespace {
// The name that older versions gave the first leftover of a save of `name`: six letters from its hash.
QString olderLeftoverName(QByteArrayView name)
{
    // 62 characters, so the tag is the hash written in base 62 with the lowest digit first. The
    // hash is below 2^32 and 62^5 is 916132832, so the sixth digit is at most 4 and the last
    // letter lies between a and e.
    constexpr QByteArrayView Letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    quint32 hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ quint8(c)) * 16777619u;
    QString tag;
    for (int i = 0; i < 6; ++i, hash /= quint32(Letters.size()))
        tag += QChar(Letters[hash % quint32(Letters.size())]);
    return ".vellisk-" + tag + "-1";
}
} // namespace

// Only a hidden name made of this file's full name, ".vellisk-" and exactly six letters or digits
// may be removed. The other rows each miss that form in one way and must survive, since they may
// be another save's file or the user's own.
void TestFileLayer::onlyLeftoversOfTheSavedFileGo_data()
{
    QTest::addColumn<QString>("name"); // a hidden file beside script.wor, an hour old
    QTest::addColumn<bool>("removed");
    QTest::newRow("named as older versions named leftovers") << olderLeftoverName("script.wor") << false;
    QTest::newRow("another file's leftover") << ".other.wor.vellisk-Ab12Cd" << false;
    QTest::newRow("the leftover of a name that ends alike") << ".my-script.wor.vellisk-Ab12Cd" << false;
    QTest::newRow("a longer tail") << ".script.wor.vellisk-Ab12Cd7" << false;
    QTest::newRow("a tail that is not letters and digits") << ".script.wor.vellisk-Ab12C." << false;
    QTest::newRow("the copy of old bytes") << ".script.wor.vellisk-old" << false;
    QTest::newRow("a leftover of this file") << ".script.wor.vellisk-Ab12Cd" << true;
}

void TestFileLayer::onlyLeftoversOfTheSavedFileGo()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    const QString file = path("script.wor"), other = path(name);
    writeFile(file, "the old script\r\n");
    writeFile(other, "the user's own\n");
    // Every file is given the age at which a leftover may be removed, so that it is the name alone
    // that saves it.
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(other).constData(), anHourAgo, 0), 0);
    QCOMPARE(scriptfile::save(file, "saved").error, QString());
    QCOMPARE(readFile(file), QByteArray("saved"));
    QCOMPARE(QFileInfo::exists(other), !removed);
}

void TestFileLayer::aTextSetAsideComesBackWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("every byte") << everyByte().repeated(3);
    QTest::newRow("a piece and a byte") << QByteArray((qsizetype{4} << 20) + 1, '\0');
}

// The bytes come back as they went, in pieces, as often as asked; the file has no name in the cache folder,
// so nothing is left there when the program ends.
void TestFileLayer::aTextSetAsideComesBackWhole()
{
    QFETCH(QByteArray, text);
    const std::unique_ptr<scriptfile::SetAsideText> aside = scriptfile::SetAsideText::write(text);
    QVERIFY(aside);
    QVERIFY(QFileInfo(cacheHome() + "/vellisk").isDir());
    QCOMPARE(cachedCopies(), QStringList());
    QCOMPARE(aside->size(), text.size());
    for (int time = 0; time < 2; ++time) {
        QByteArray back;
        QString error;
        QVERIFY(aside->readBack(
            [&](QByteArrayView piece) {
                back += piece;
                return true;
            },
            error));
        QCOMPARE(error, QString());
        QVERIFY(back == text);
    }
    QString error;
    int pieces = 0;
    QVERIFY(text.isEmpty() || !aside->readBack([&](QByteArrayView) { return ++pieces > 1; }, error));
    QCOMPARE(error, QString()); // stopped, not failed
}

void TestFileLayer::aTextThatCannotBeSetAsideIsNone()
{
    // Where no cache folder can be made, the folder for temporary files takes the text; with neither, none.
    writeFile(path("file"), "x");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path("file")));
    QVERIFY(QDir().mkdir(path("tmp")));
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    QVERIFY(scriptfile::SetAsideText::write("text"));
    QCOMPARE(entries(path("tmp")), QStringList());
    qputenv("TMPDIR", QFile::encodeName(path("missing")));
    QVERIFY(!scriptfile::SetAsideText::write("text"));
    qunsetenv("TMPDIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
    // Past the file-size limit: no file, and the program goes on (the signal would end it).
    const ChildResult child = runInChild([] {
        std::signal(SIGXFSZ, SIG_DFL);
        if (!limitFileSize(1 << 20))
            return QByteArray("<set-up failed>");
        return QByteArray(scriptfile::SetAsideText::write(QByteArray(2 << 20, 'x')) ? "written" : "none");
    });
    QVERIFY2(childFailure(child).isEmpty(), qPrintable(childFailure(child)));
    QCOMPARE(child.output, QByteArray("none"));
    scriptfile::setAsideFault = scriptfile::SetAsideFault::DiskFull;
    QVERIFY(!scriptfile::SetAsideText::write("text"));
    scriptfile::setAsideFault = scriptfile::SetAsideFault::ReadFails;
    const std::unique_ptr<scriptfile::SetAsideText> aside = scriptfile::SetAsideText::write("text");
    QVERIFY(aside);
    QString error;
    QVERIFY(!aside->readBack([](QByteArrayView) { return true; }, error));
    scriptfile::setAsideFault = scriptfile::SetAsideFault::None;
    QCOMPARE(error, QString("Input/output error"));
}

// The guiless form runs the tests under a QCoreApplication, so no display is needed. The .moc file
// is included after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestFileLayer)
#include "tst_filelayer.moc"
