/*
 * Shows the file list with a context menu that edits or copies it, and accepts files and folders
 * dropped on it. The editing commands work out a new list or a set of rows and pass it to the
 * FileList model, which makes each change one undo step. Drops change nothing here: they are
 * sorted into files and folders and announced by signals. The model must be set, and be a
 * FileList, before a command changes it.
 */
#include "FileListView.h"

#include "BusyCursor.h"

#include "FileList.h"
#include "FileNames.h"
#include "Named.h"
#include "NaturalOrder.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QStringListModel>
#include <QUrl>

#include <algorithm>

FileListView::FileListView(QWidget* parent) : QListView(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    m_delete = addMenuAction(QStringLiteral("Delete"), "actDelete", &FileListView::removeSelected);
    // These depend on the list having rows, not on a selection, and contextMenuEvent() enables or
    // disables them together.
    m_needRows << addMenuAction(QStringLiteral("Remove All"), "actRemoveAll", &FileListView::removeAll)
               << addMenuAction(QStringLiteral("Sort by name"), "actSortByName", &FileListView::sortByName)
               << addMenuAction(QStringLiteral("Remove duplicates"), "actRemoveDuplicates",
                      &FileListView::removeDuplicates)
               << addMenuAction(QStringLiteral("Copy names"), "actCopyNames", &FileListView::copyNames);
}

QAction* FileListView::addMenuAction(const QString& text, const char* name, void (FileListView::*slot)())
{
    auto* action = named(new QAction(text, this), name);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

FileListView::Dropped FileListView::sortDropped(const QList<QUrl>& urls)
{
    Dropped dropped;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // Counted, not just skipped, so that dropEvent() can pass the number on. URLs that are not
        // local files are left out uncounted.
        if (!hasUtf8Path(url)) {
            ++dropped.notUtf8;
            continue;
        }
        const QString path = url.toLocalFile();
        (QFileInfo(path).isDir() ? dropped.folders : dropped.files) << path;
    }
    return dropped;
}

QStringListModel* FileListView::names() const
{
    return qobject_cast<QStringListModel*>(model());
}

FileList* FileListView::list() const
{
    return qobject_cast<FileList*>(model());
}

std::vector<int> FileListView::selectedRowsInOrder() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // The ranges may come in the order of selecting, and removeRowsAt() needs ascending rows
    // without repeats: rows 5 to 6 picked before row 2 can give 5, 6, 2 here and 2, 5, 6 after the
    // sort. unique() only drops equal neighbours, so it has to follow the sort.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void FileListView::removeSelected()
{
    list()->removeRowsAt(selectedRowsInOrder());
}

void FileListView::removeAll()
{
    list()->replaceAll({});
}

void FileListView::sortByName()
{
    // A million names take seconds: most of the time goes in fetching names scattered in memory.
    BusyCursor busy;
    QStringList sorted = names()->stringList();
    naturalSort(sorted);
    list()->replaceAll(sorted);
}

void FileListView::removeDuplicates()
{
    const QStringList all = names()->stringList();
    QStringList kept;
    QSet<QString> seen;
    seen.reserve(all.size());
    for (const QString& name : all)
        if (!seen.contains(name)) {
            seen.insert(name);
            kept << name;
        }
    // The first of equal names keeps its place: a, b, a becomes a, b. Equal counts mean that
    // nothing was dropped, and the list is then left alone.
    if (kept.size() != all.size())
        list()->replaceAll(kept);
}

void FileListView::copyNames()
{
    QStringList copied;
    const std::vector<int> rows = selectedRowsInOrder();
    // Without a selection the whole list is copied.
    if (rows.empty()) {
        copied = names()->stringList();
    } else {
        const QStringList all = names()->stringList();
        for (const int row : rows)
            copied << all[row];
    }
    // An empty list leaves the clipboard as it was. Each name ends in a line feed, the last one
    // too.
    if (!copied.isEmpty())
        QGuiApplication::clipboard()->setText(copied.join(u'\n') + u'\n');
}

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event)
{
    const Dropped dropped = sortDropped(event->mimeData()->urls());
    event->acceptProposedAction();
    if (!dropped.files.isEmpty())
        emit filesDropped(dropped.files);
    // Sent for names that are not UTF-8 alone too, with an empty folder list, so that their count
    // is not lost.
    if (!dropped.folders.isEmpty() || dropped.notUtf8 > 0)
        emit foldersDropped(dropped.folders, dropped.notUtf8);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event)
{
    const bool hasRows = model()->rowCount() > 0;
    m_delete->setEnabled(selectionModel()->hasSelection());
    for (QAction* action : std::as_const(m_needRows))
        action->setEnabled(hasRows);
    QMenu::exec(actions(), event->globalPos(), nullptr, this);
}
