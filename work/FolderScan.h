#pragma once

// Reading a tree of folders for Add Folder and for folders dropped on the list.

#include "FileNames.h"
#include "Progress.h"

#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>

// The patterns of a file dialog's filter, matched as that dialog matches them: without regard to case.
//   NameFilter(u"Mapinfo (*.tab)"_s).matches("ROADS.TAB") == true; "All files (*)" lets every name through
class NameFilter {
public:
    explicit NameFilter(const QString& dialogFilter);
    // `name` is a file's name (not its path) as UTF-8 bytes.
    bool matches(QByteArrayView name) const;

private:
    bool m_all = false;
    QList<QByteArray> m_endings; // "*.tab" as ".tab" in lower case: the usual pattern, compared as bytes
    QList<QRegularExpression> m_others; // every other pattern, matched against the decoded name
};

// Every file below `folders` whose name passes `filter`, folder by folder: a folder's files in natural
// order, then its subfolders in natural order, each read the same way. Names that start with a dot are
// passed over, as file dialogs hide them. Links to folders are followed, but a folder reached a second
// time (a link back up the tree, or two links to one folder) is read once. Folders that cannot be read,
// files whose path is not UTF-8 and files whose path holds a line break are counted in the result's
// leftOut.
Gathered scanFolders(const QStringList& folders, const NameFilter& filter, Progress& progress);
