#pragma once

// The file list the Files page shows, with its own undo history: each change (files added, rows
// deleted, the list emptied, sorted or replaced) is one step of it. A step keeps the names it added or
// took out, not a copy of the whole list, unless it changed the whole list (Remove All, a sort).

#include <QStringListModel>

#include <vector>

class QUndoStack;

class FileList : public QStringListModel {
    Q_OBJECT

public:
    explicit FileList(QObject* parent = nullptr);

    QUndoStack* undoStack() const { return m_undo; }

    // Adds `names` at the end, as one step.
    void append(const QStringList& names);
    // Takes out the rows `rows` (in ascending order, no row twice), as one step.
    void removeRowsAt(const std::vector<int>& rows);
    // Puts `names` in place of the whole list, as one step (Remove All, a sort, a recipe's list).
    void replaceAll(const QStringList& names);

    // What the steps do, for the commands that make them.
    struct Run {
        int row;
        QStringList names;
    };
    // Puts the runs (ascending rows, each where it stood before they were taken out) back in.
    void insertRuns(const std::vector<Run>& runs);
    // Takes the runs out again.
    void takeRuns(const std::vector<Run>& runs);

private:
    QUndoStack* m_undo;
};
