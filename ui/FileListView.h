#pragma once

#include <QListView>

// The file list's view: also takes files dropped from a file manager.
class FileListView : public QListView {
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

    // The local files among dropped URLs, in their order; folders and remote URLs are left out.
    static QStringList droppedFiles(const QList<QUrl>& urls);

signals:
    void filesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
