#include "FileList.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace {

// Names added at the end: undo takes them off the end again.
class Appended : public QUndoCommand {
public:
    Appended(FileList& list, QStringList names) : m_list(list), m_names(std::move(names)) { }
    void redo() override
    {
        const QStringList now = m_list.stringList();
        m_list.setStringList(now.isEmpty() ? m_names : now + m_names);
    }
    void undo() override
    {
        QStringList now = m_list.stringList();
        now.resize(now.size() - m_names.size());
        m_list.setStringList(now);
    }

private:
    FileList& m_list;
    QStringList m_names;
};

// Runs of rows taken out: undo puts each back where it was.
class Removed : public QUndoCommand {
public:
    Removed(FileList& list, std::vector<FileList::Run> runs) : m_list(list), m_runs(std::move(runs)) { }
    void redo() override { m_list.takeRuns(m_runs); }
    void undo() override { m_list.insertRuns(m_runs); }

private:
    FileList& m_list;
    std::vector<FileList::Run> m_runs;
};

// The whole list changed: both lists are kept (they share their names with the model's list).
class Replaced : public QUndoCommand {
public:
    Replaced(FileList& list, QStringList before, QStringList after)
        : m_list(list), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override { m_list.setStringList(m_after); }
    void undo() override { m_list.setStringList(m_before); }

private:
    FileList& m_list;
    QStringList m_before;
    QStringList m_after;
};

} // namespace

FileList::FileList(QObject* parent) : QStringListModel(parent), m_undo(new QUndoStack(this)) { }

void FileList::append(const QStringList& names)
{
    // One change of the model however many files come: a row at a time would take seconds for a million.
    if (!names.isEmpty())
        m_undo->push(new Appended(*this, names));
}

void FileList::removeRowsAt(const std::vector<int>& rows)
{
    const QStringList all = stringList();
    std::vector<Run> runs;
    for (const int row : rows) {
        if (!runs.empty() && runs.back().row + runs.back().names.size() == row)
            runs.back().names << all[row];
        else
            runs.push_back({row, {all[row]}});
    }
    if (!runs.empty())
        m_undo->push(new Removed(*this, std::move(runs)));
}

void FileList::replaceAll(const QStringList& names)
{
    const QStringList before = stringList();
    if (names != before)
        m_undo->push(new Replaced(*this, before, names));
}

namespace {

// A few runs go row by row, which keeps the view's selection and place; more go as one new list, which
// takes the same time for a million rows as for ten.
constexpr std::size_t RunsOneByOne = 16;
constexpr qsizetype NamesOneByOne = 1000;

} // namespace

void FileList::takeRuns(const std::vector<Run>& runs)
{
    if (runs.size() <= RunsOneByOne) {
        // Each run in one step, the last first so that the rows above keep their numbers.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
            removeRows(run->row, int(run->names.size()));
        return;
    }
    const QStringList all = stringList();
    QStringList kept;
    kept.reserve(all.size());
    qsizetype from = 0;
    for (const Run& run : runs) {
        kept.append(all.mid(from, run.row - from));
        from = run.row + run.names.size();
    }
    kept.append(all.mid(from));
    setStringList(kept);
}

void FileList::insertRuns(const std::vector<Run>& runs)
{
    qsizetype names = 0;
    for (const Run& run : runs)
        names += run.names.size();
    if (runs.size() <= RunsOneByOne && names <= NamesOneByOne) {
        // The first run first: each goes back at its own row, with the runs above it in place again.
        for (const Run& run : runs) {
            insertRows(run.row, int(run.names.size()));
            for (int i = 0; i < run.names.size(); ++i)
                setData(index(run.row + i), run.names[i]);
        }
        return;
    }
    const QStringList all = stringList();
    QStringList whole;
    whole.reserve(all.size() + names);
    qsizetype from = 0;
    for (const Run& run : runs) {
        const qsizetype before = run.row - whole.size(); // rows of the list that stand above this run
        whole.append(all.mid(from, before));
        from += before;
        whole.append(run.names);
    }
    whole.append(all.mid(from));
    setStringList(whole);
}
