// The Files page: the file list and the ways files get onto it and off it.

#include "Batch.h"

#include "BatchLayout.h"
#include "Dialogs.h"
#include "FileListView.h"
#include "Named.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringListModel>

void TBatchFrm::buildFilesPage()
{
    Label4 = named(new QLabel(QStringLiteral("List Files:"), Pag2), "Label4");
    elFile = named(new FileListView(Pag2), "elFile");
    elFile->setModel(m_files);
    elFile->setSelectionMode(QAbstractItemView::SingleSelection);
    elFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    elFile->setUniformItemSizes(true); // else every change lays out every row again
    const int rowHeight = qMax(16, elFile->fontMetrics().height()); // 16 unless the font needs more
    elFile->setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(rowHeight));
    growFrom(elFile, {862, 518});
    btAggiungi
        = pictureButton(QStyle::SP_DirOpenIcon, QStringLiteral("Add Files"), "btAggiungi", {137, 32}, Pag2);
    btDelAll = pictureButton(QStyle::SP_TrashIcon, QStringLiteral("Remove All"), "btDelAll", {136, 32}, Pag2);

    QVBoxLayout* page = pageLayout(Pag2, 20);
    page->addLayout(rowAt({{176, btAggiungi}, {554, btDelAll}}));
    page->addSpacing(4);
    page->addWidget(Label4);
    page->addSpacing(2);
    page->addWidget(elFile, 1);

    QWidget::setTabOrder(elFile, btAggiungi);
    QWidget::setTabOrder(btAggiungi, btDelAll);
}

QStringList TBatchFrm::files() const
{
    return m_files->stringList();
}

void TBatchFrm::addFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    const int first = m_files->rowCount();
    m_files->insertRows(first, int(files.size()));
    for (int i = 0; i < files.size(); ++i)
        m_files->setData(m_files->index(first + i), files[i]);
}

void TBatchFrm::btAggiungiClick()
{
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*elFileDlg);
    if (!chosen || chosen->isEmpty())
        return;
    addFiles(*chosen);
    elFileDlg->selectFile(chosen->first());
}

void TBatchFrm::btDelAllClick()
{
    m_files->setStringList({});
}

bool TBatchFrm::elFileKeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Delete)
        return false;
    const QModelIndexList selected = elFile->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        m_files->removeRow(selected.first().row());
    return true;
}
