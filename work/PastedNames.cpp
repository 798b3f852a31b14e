#include "PastedNames.h"

#include "WorkerThread.h"

#include <QFile>
#include <QHash>
#include <QStringEncoder>
#include <QThread>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A line that may name a file: a full path, split at its last slash.
struct Candidate {
    QString path;
    qsizetype slash = 0;
    bool exists = false;

    QStringView folder() const { return QStringView(path).first(slash); }
    QStringView name() const { return QStringView(path).sliced(slash + 1); }
};

// The full path a line gives, or nothing when it gives none (counted in `leftOut`). A line is any text
// at all: only a path that starts at the root and can go into a script line gets through.
std::optional<QString> pathOfLine(QStringView line, LeftOut& leftOut)
{
    QString path;
    if (line.startsWith(u"file:", Qt::CaseInsensitive)) {
        const QUrl url(line.toString());
        if (!url.isLocalFile()) {
            ++leftOut.notFiles;
            return std::nullopt;
        }
        if (!hasUtf8Path(url)) {
            ++leftOut.notUtf8;
            return std::nullopt;
        }
        path = url.toLocalFile(); // empty for "file:", relative for "file:a"
    } else {
        path = line.toString();
    }
    if (!path.startsWith(u'/')) {
        ++leftOut.notFiles;
        return std::nullopt;
    }
    if (breaksLines(path)) {
        ++leftOut.lineBreaks;
        return std::nullopt;
    }
    return path;
}

std::vector<Candidate> candidatesIn(QStringView text, LeftOut& leftOut)
{
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(text.count(u'\n')) + 1);
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<QString> path = pathOfLine(line, leftOut)) {
            const qsizetype slash = path->lastIndexOf(u'/'); // at 0 or after, as the path starts with one
            candidates.push_back({std::move(*path), slash});
        }
    }
    return candidates;
}

bool isFile(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFileIn(int folder, const char* name)
{
    struct stat st;
    return fstatat(folder, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The UTF-8 bytes of each member's name, in one buffer, so that a folder's entries can be looked up
// without making a string for each.
class NameBytes {
public:
    NameBytes(const std::vector<int>& members, const std::vector<Candidate>& candidates)
    {
        QStringEncoder utf8(QStringConverter::Utf8);
        qsizetype space = 0;
        for (const int i : members)
            space += utf8.requiredSpace(candidates[size_t(i)].name().size());
        m_buffer.resize(space);
        char* at = m_buffer.data();
        for (const int i : members) {
            char* end = utf8.appendToBuffer(at, candidates[size_t(i)].name());
            m_names.emplace_back(at, end - at);
            at = end;
        }
    }
    QByteArrayView operator[](size_t k) const { return m_names[k]; }

private:
    QByteArray m_buffer;
    std::vector<QByteArrayView> m_names;
};

// Marks which of `members` (candidates in one folder) exist. A folder named by many lines is read once,
// which costs far less than a look-up for each name.
void checkFolder(QStringView folder, const std::vector<int>& members, std::vector<Candidate>& candidates)
{
    constexpr size_t FewNames = 4;
    DIR* dir = members.size() <= FewNames
        ? nullptr
        : opendir(folder.isEmpty() ? "/" : QFile::encodeName(folder.toString()).constData());
    if (!dir) { // few names, or a folder that can be searched but not read
        for (const int i : members)
            candidates[size_t(i)].exists = isFile(candidates[size_t(i)].path);
        return;
    }
    // Name -> the first member with that name; `sameName` links the others.
    const NameBytes names(members, candidates);
    QHash<QByteArrayView, int> firstNamed;
    firstNamed.reserve(qsizetype(members.size()));
    std::vector<int> sameName(members.size(), -1);
    for (size_t k = 0; k < members.size(); ++k) {
        int& first = firstNamed[names[k]];
        if (first != 0)
            sameName[k] = first - 1;
        first = int(k) + 1;
    }
    while (const dirent* entry = readdir(dir)) {
        const auto found = firstNamed.constFind(QByteArrayView(entry->d_name));
        if (found == firstNamed.cend())
            continue;
        const bool file = entry->d_type == DT_REG
            || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                && isFileIn(dirfd(dir), entry->d_name));
        for (int k = found.value() - 1; k >= 0; k = sameName[size_t(k)])
            candidates[size_t(members[size_t(k)])].exists = file;
    }
    closedir(dir);
}

} // namespace

namespace {

// Lines grouped by folder, the folders in the order they first appear.
std::vector<std::vector<int>> byFolder(const std::vector<Candidate>& candidates)
{
    QHash<QStringView, int> groupOf;
    std::vector<std::vector<int>> groups;
    int group = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const QStringView folder = candidates[i].folder();
        // Lines such as find prints come folder by folder: most lines are in the folder of the last.
        if (group < 0 || folder != candidates[size_t(groups[size_t(group)].front())].folder()) {
            const auto known = groupOf.constFind(folder);
            group = known != groupOf.cend() ? *known : groupOf.insert(folder, int(groups.size())).value();
            if (size_t(group) == groups.size())
                groups.emplace_back();
        }
        groups[size_t(group)].push_back(int(i));
    }
    return groups;
}

Gathered pastedPart(QStringView text, Progress& progress)
{
    Gathered out;
    std::vector<Candidate> candidates = candidatesIn(text, out.leftOut);
    for (const std::vector<int>& members : byFolder(candidates)) {
        if (progress.cancelled())
            return out;
        const QStringView folder = candidates[size_t(members.front())].folder();
        progress.setFolder(folder.toString());
        checkFolder(folder, members, candidates);
        progress.addFound(std::count_if(
            members.begin(), members.end(), [&](int i) { return candidates[size_t(i)].exists; }));
    }
    out.files.reserve(qsizetype(candidates.size()));
    for (Candidate& candidate : candidates) {
        if (candidate.exists)
            out.files << std::move(candidate.path);
        else if (candidate.path.contains(QChar::ReplacementCharacter))
            ++out.leftOut.notUtf8;
        else
            ++out.leftOut.notFiles;
    }
    return out;
}

// The text cut at line ends into about `count` parts of about the same size.
std::vector<QStringView> partsOf(QStringView text, qsizetype count)
{
    std::vector<QStringView> parts;
    qsizetype from = 0;
    for (qsizetype k = 1; k < count && from < text.size(); ++k) {
        const qsizetype cut = text.indexOf(u'\n', qMax(from, text.size() * k / count));
        if (cut < 0)
            break;
        parts.push_back(text.sliced(from, cut + 1 - from));
        from = cut + 1;
    }
    parts.push_back(text.sliced(from));
    return parts;
}

} // namespace

Gathered pastedFiles(const QString& text, Progress& progress)
{
    // A long list is checked in parts side by side: reading the folders is most of the work, and the
    // folders of one part do not wait for those of another.
    constexpr qsizetype PartChars = 1 << 20;
    const qsizetype threads = qBound(1, QThread::idealThreadCount(), 8);
    const std::vector<QStringView> parts = partsOf(text, qMin(threads, text.size() / PartChars + 1));
    std::vector<Gathered> gathered(parts.size());
    std::vector<std::unique_ptr<WorkerThread>> helpers;
    for (size_t k = 1; k < parts.size(); ++k)
        helpers.push_back(
            std::make_unique<WorkerThread>([&, k] { gathered[k] = pastedPart(parts[k], progress); }));
    gathered[0] = pastedPart(parts[0], progress);
    for (const std::unique_ptr<WorkerThread>& helper : helpers)
        helper->join(); // what a part threw, thrown again here

    Gathered out;
    qsizetype files = 0;
    for (const Gathered& part : gathered)
        files += part.files.size();
    out.files.reserve(files);
    for (Gathered& part : gathered) {
        std::move(part.files.begin(), part.files.end(), std::back_inserter(out.files));
        out.leftOut += part.leftOut;
    }
    return out;
}
