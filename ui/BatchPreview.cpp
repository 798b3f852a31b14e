// The Structure page's preview below the head, body and tail, and what it follows in the window.

#include "Batch.h"

#include "FileList.h"
#include "FileListView.h"
#include "Named.h"
#include "ScriptPreview.h"

#include <QBoxLayout>
#include <QPlainTextEdit>

// Must run before followInPreview(), which hands its sources to the pvScript made here. txCoda has
// to exist by then too, as the tab order set last leads from it into the preview's text.
void TBatchFrm::buildPreview(QWidget* areas)
{
    pvScript = new ScriptPreview;
    spStructure = named(new StructureSplitter(areas, pvScript, Pag1), "spStructure");
    auto* page = new QVBoxLayout(Pag1);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(spStructure);
    QWidget::setTabOrder(txCoda, pvScript->txPreview);
}

void TBatchFrm::followInPreview()
{
    ScriptPreview::Sources sources;
    // A function, not a value: setup() is worked out afresh at each call, so what it returns is as
    // current as that call.
    sources.setup = [this] { return setup(WithFiles::No); };
    sources.head = txTesta;
    sources.body = txCorpo;
    sources.tail = txCoda;
    sources.outputName = txBatch;
    sources.lineBreaks = cbLineBreaks;
    sources.names = cbNames;
    sources.wildcards = cbWildcards;
    sources.fileList = elFile;
    sources.files = m_files;
    pvScript->follow(sources);
}
