#pragma once

#include <QListView>

#include <vector>

class FileList;
class QStringListModel;

// The file list's view: takes files and folders dropped from a file manager, and tidies the list
// through its context menu. It shows a FileList, through which its changes can be undone.
class FileListView : public QListView {
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

    // What a drop brings: local files (whether they exist or not), local folders, and how many local
    // names are not UTF-8 and so are left out. Remote URLs are passed over.
    struct Dropped {
        QStringList files;
        QStringList folders;
        int notUtf8 = 0;
    };
    static Dropped sortDropped(const QList<QUrl>& urls);
    // The local files among dropped URLs, in their order.
    static QStringList droppedFiles(const QList<QUrl>& urls) { return sortDropped(urls).files; }

    QStringListModel* names() const;
    // The model as a FileList, whose changes undo: the view's own changes go through it.
    FileList* list() const;

public slots:
    void removeSelected();
    void removeAll();
    void sortByName();
    void removeDuplicates();
    // The selected names, or all of them when none is selected, one a line.
    void copyNames();

signals:
    void filesDropped(const QStringList& files);
    // Folders to read; `notUtf8` names of the same drop were left out.
    void foldersDropped(const QStringList& folders, int notUtf8);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<int> selectedRowsInOrder() const;
    QAction* addMenuAction(const QString& text, const char* name, void (FileListView::*slot)());

    QAction* m_delete;
    QList<QAction*> m_needRows; // actions that need something in the list
};
