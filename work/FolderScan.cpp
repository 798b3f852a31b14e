/*
 * Walks folder trees depth first with the POSIX directory calls, so that names are seen as bytes
 * before they become text. Scan::walk() reads a folder through list(), which closes it before a
 * subfolder is opened, then adds its files to the result and calls itself for the subfolders. One
 * Scan serves all the start folders, so the set of visited folders and the counts of what was left
 * out span the whole run. A path travels twice, as bytes to open and as text to list; where the
 * text is missing, the files below are only counted.
 */
#include "FolderScan.h"

#include "NaturalOrder.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <set>

namespace {

// The patterns between the parentheses of "Mapinfo (*.tab)", or the whole text when it has none.
QStringList patternsOf(const QString& dialogFilter)
{
    QString patterns = dialogFilter.trimmed();
    // The last parenthesis counts, so a description may hold others. In "Mapinfo (*.tab)" it is at
    // 8 of 15 characters, and the 15 - 8 - 2 = 5 characters from 9 on are "*.tab".
    const qsizetype open = patterns.lastIndexOf(u'(');
    if (open >= 0 && patterns.endsWith(u')'))
        patterns = patterns.sliced(open + 1, patterns.size() - open - 2);
    return patterns.split(u' ', Qt::SkipEmptyParts);
}

// "*.tab" and the like: a star, then plain ASCII.
bool isPlainEnding(const QString& pattern)
{
    if (!pattern.startsWith(u'*') || pattern.size() < 2)
        return false;
    // Beyond ASCII, folding case byte by byte would not work, and a further wildcard needs a real
    // pattern match.
    for (const QChar c : QStringView(pattern).sliced(1))
        if (c.unicode() >= 0x80 || c == u'*' || c == u'?' || c == u'[')
            return false;
    return true;
}

// Folds only the name, so the ending must already be in lower case, as the NameFilter constructor
// stores it. For "ROADS.TAB" and ".tab" the comparison starts at byte 9 - 4 = 5.
bool endsWithFolded(QByteArrayView name, QByteArrayView lowerEnding)
{
    if (name.size() < lowerEnding.size())
        return false;
    const char* tail = name.data() + (name.size() - lowerEnding.size());
    for (qsizetype i = 0; i < lowerEnding.size(); ++i) {
        const char c = tail[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != lowerEnding[i])
            return false;
    }
    return true;
}

} // namespace

NameFilter::NameFilter(const QString& dialogFilter)
{
    for (const QString& pattern : patternsOf(dialogFilter)) {
        if (pattern == u"*")
            m_all = true;
        else if (isPlainEnding(pattern))
            m_endings << pattern.sliced(1).toLower().toLatin1();
        else
            m_others << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                QRegularExpression::CaseInsensitiveOption);
    }
}

bool NameFilter::matches(QByteArrayView name) const
{
    if (m_all)
        return true;
    for (const QByteArray& ending : m_endings)
        if (endsWithFolded(name, ending))
            return true;
    // Decoding waits until here, so a filter made only of plain endings never pays for it.
    if (m_others.isEmpty())
        return false;
    const QString decoded = QString::fromUtf8(name);
    for (const QRegularExpression& pattern : m_others)
        if (pattern.match(decoded).hasMatch())
            return true;
    return false;
}

namespace {

// What one folder holds that the scan wants. Names that are not UTF-8, or that hold a line break, stay
// bytes.
struct Listing {
    QStringList files; // names that pass the filter
    int badFiles = 0; // ... and are not UTF-8
    int filesBreakingLines = 0; // ... and hold a line break
    QStringList folders;
    QList<QByteArray> badFolders;
    QList<QByteArray> foldersBreakingLines;
};

// The type of what a link or an entry of unknown type leads to; DT_UNKNOWN when it leads nowhere.
unsigned char typeBehind(int folder, const char* name)
{
    struct stat st;
    // Flags of 0 make fstatat() follow a link, and the name is looked up in the open folder, so no
    // full path is needed. A dangling link fails here.
    if (fstatat(folder, name, &st, 0) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

class Scan {
public:
    Scan(const NameFilter& filter, Progress& progress) : m_filter(filter), m_progress(progress) { }

    // `text` is the folder's path as text; nothing when the path cannot go into a script, and then
    // whatever would have been added below it is counted as left out for `reason`.
    void walk(const QByteArray& path, const std::optional<QString>& text, int LeftOut::*reason = nullptr);

    Gathered result;

private:
    std::optional<Listing> list(const QByteArray& path);
    bool firstVisit(int folder);
    void take(Listing& listing, const dirent& entry, int folder);

    const NameFilter& m_filter;
    Progress& m_progress;
    // Device and inode identify a folder whatever path led to it, which is what ends a loop of
    // links.
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

void Scan::walk(const QByteArray& path, const std::optional<QString>& text, int LeftOut::*reason)
{
    // What was gathered before a cancel stays in the result.
    if (m_progress.cancelled())
        return;
    if (text)
        m_progress.setFolder(*text);
    std::optional<Listing> listing = list(path);
    if (!listing)
        return;
    const QByteArray below = path.endsWith('/') ? path : path + '/';
    if (!text) {
        // Without text, `reason` is dereferenced, so a call that passes no text must name a
        // counter. All three kinds of file go to that one counter, because the path above already
        // rules them out.
        result.leftOut.*reason
            += int(listing->files.size()) + listing->badFiles + listing->filesBreakingLines;
        for (const QString& folder : std::as_const(listing->folders))
            walk(below + QFile::encodeName(folder), std::nullopt, reason);
        for (const QByteArray& folder : std::as_const(listing->badFolders))
            walk(below + folder, std::nullopt, reason);
        for (const QByteArray& folder : std::as_const(listing->foldersBreakingLines))
            walk(below + folder, std::nullopt, reason);
        return;
    }
    result.leftOut.notUtf8 += listing->badFiles;
    result.leftOut.lineBreaks += listing->filesBreakingLines;
    const QString textBelow = text->endsWith(u'/') ? *text : *text + u'/';
    naturalSort(listing->files);
    for (const QString& file : std::as_const(listing->files))
        result.files << textBelow + file;
    m_progress.addFound(listing->files.size());
    naturalSort(listing->folders);
    for (const QString& folder : std::as_const(listing->folders))
        walk(below + QFile::encodeName(folder), textBelow + folder);
    // These come after the folders with usable names, so a folder that also has a usable name here
    // is read under that one first, and its files are listed.
    for (const QByteArray& folder : std::as_const(listing->badFolders))
        walk(below + folder, std::nullopt, &LeftOut::notUtf8);
    for (const QByteArray& folder : std::as_const(listing->foldersBreakingLines))
        walk(below + folder, std::nullopt, &LeftOut::lineBreaks);
}

std::optional<Listing> Scan::list(const QByteArray& path)
{
    DIR* dir = opendir(path.constData());
    if (!dir) {
        ++result.leftOut.unreadable;
        return std::nullopt;
    }
    std::optional<Listing> listing;
    // The check uses the open descriptor, so it concerns the very folder about to be read.
    if (firstVisit(dirfd(dir))) {
        listing.emplace();
        for (;;) {
            errno = 0; // readdir() tells the end from a failure only by errno
            const dirent* entry = readdir(dir);
            if (!entry)
                break;
            take(*listing, *entry, dirfd(dir));
        }
        // A listing cut short by an error is dropped whole, so no part of the folder passes for
        // all of it.
        if (errno != 0) {
            ++result.leftOut.unreadable;
            listing.reset();
        }
    }
    closedir(dir);
    return listing;
}

bool Scan::firstVisit(int folder)
{
    struct stat st;
    if (fstat(folder, &st) == 0 && m_visited.insert({st.st_dev, st.st_ino}).second)
        return true;
    ++result.leftOut.readAlready;
    return false;
}

void Scan::take(Listing& listing, const dirent& entry, int folder)
{
    const QByteArrayView name(entry.d_name);
    if (name.startsWith('.')) // hidden, and "." and ".."
        return;
    // Some file systems give no type with the entry, and a link has to be judged by its target.
    const unsigned char type = entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN
        ? typeBehind(folder, entry.d_name)
        : entry.d_type;
    const bool utf8 = name.isValidUtf8();
    // Tested before UTF-8 below, so a name with both troubles is counted once, as a line break.
    const bool breaks = breaksLines(name);
    // Folders skip the filter, which is meant for file names. Devices, pipes and sockets match
    // neither branch and are passed over uncounted.
    if (type == DT_DIR) {
        if (breaks)
            listing.foldersBreakingLines << name.toByteArray();
        else if (utf8)
            listing.folders << QString::fromUtf8(name);
        else
            listing.badFolders << name.toByteArray();
    } else if (type == DT_REG && m_filter.matches(name)) {
        if (breaks)
            ++listing.filesBreakingLines;
        else if (utf8)
            listing.files << QString::fromUtf8(name);
        else
            ++listing.badFiles;
    }
}

} // namespace

Gathered scanFolders(const QStringList& folders, const NameFilter& filter, Progress& progress)
{
    Scan scan(filter, progress);
    for (const QString& folder : folders)
        scan.walk(QFile::encodeName(folder), folder);
    return std::move(scan.result);
}
