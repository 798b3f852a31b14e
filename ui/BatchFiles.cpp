// The Files page: the file list and the ways files get onto it and off it.

#include "Batch.h"

#include "BatchLayout.h"
#include "Dialogs.h"
#include "FileGatherer.h"
#include "FileList.h"
#include "FileListView.h"
#include "FileNames.h"
#include "FolderScan.h"
#include "Named.h"
#include "Numbers.h"
#include "PastedNames.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStringListModel>
#include <QUndoStack>
#include <QUrl>

namespace {

// Fills and empties the list of files to process: from a file dialog, a folder dialog, drops and
// the clipboard. Chosen and dropped files go through withoutLostNames straight into addFiles,
// while folders and pasted text are handed to the gatherer, whose result comes back through
// filesGathered. Both routes append to the one model behind the list and tally what they drop in a
// LeftOut, which reportLeftOut turns into a single box. The filter last accepted in the file
// dialog is shared state: it also decides what a folder scan picks up.
const QStringList AddFilesFilters
    = {QStringLiteral("Mapinfo (*.tab)"), QStringLiteral("AutoCAD (*.dwg)"), QStringLiteral("All files (*)")};

// One line for each reason something was left out.
QString leftOutMessage(const LeftOut& leftOut)
{
    // Each row pairs a count with its singular and plural sentence. The sentences are read as
    // Latin-1 and their %1 takes the count, so a new row needs both forms, each with a %1.
    const struct {
        int count;
        const char* one;
        const char* many;
    } reasons[] = {
        {leftOut.notUtf8,
            "%1 file was left out because its name is not valid UTF-8: a script could not name it.",
            "%1 files were left out because their names are not valid UTF-8: a script could not name them."},
        {leftOut.unreadable, "%1 folder could not be read and was skipped.",
            "%1 folders could not be read and were skipped."},
        {leftOut.readAlready, "%1 folder was reached again through a link and read only once.",
            "%1 folders were reached again through links and read only once."},
        {leftOut.notFiles, "%1 line was skipped because it does not name an existing file.",
            "%1 lines were skipped because they do not name existing files."},
        {leftOut.notListed, "%1 file of the recipe was left out: its name is empty, not a full name, or names "
                            "no file.",
            "%1 files of the recipe were left out: their names are empty, not full names, or name no file."},
        {leftOut.lineBreaks,
            "%1 file was left out because its name holds a line break (or a NUL): in a script it would "
            "split a line in two, and its second part would run as a command of its own.",
            "%1 files were left out because their names hold a line break (or a NUL): in a script each "
            "would split a line in two, and its second part would run as a command of its own."},
    };
    QStringList lines;
    // The two-argument arg() fills both places in one pass, so a folder whose name holds "%2" is
    // shown as it is and does not swallow the filter.
    if (!leftOut.foldersWithoutMatch.isEmpty())
        lines << QStringLiteral("No file in %1 matches the filter \"%2\".")
                     .arg(leftOut.foldersWithoutMatch.join(QStringLiteral(", ")), leftOut.filter);
    for (const auto& reason : reasons)
        if (reason.count > 0)
            lines << QString::fromLatin1(reason.count == 1 ? reason.one : reason.many).arg(withGroupSeparators(reason.count));
    if (!leftOut.named.isEmpty())
        lines << leftOut.named.join(u'\n');
    return lines.join(u'\n');
}

// The clipboard's text, or its URLs one a line when it holds no text.
QString clipboardLines()
{
    // The clipboard can hand back no data at all; that counts as empty text.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return {};
    if (mime->hasText() || !mime->hasUrls())
        return mime->text();
    QStringList lines;
    // The encoded form is plain ASCII with a line break in a name written as %0A, so Latin-1 loses
    // nothing and each URL stays on one line.
    for (const QUrl& url : mime->urls())
        lines << QString::fromLatin1(url.toEncoded());
    return lines.join(u'\n');
}

} // namespace

void TBatchFrm::buildFilesPage()
{
    Label4 = named(new QLabel(QStringLiteral("List Files:"), Pag2), "Label4");
    elFile = named(new FileListView(Pag2), "elFile");
    // The view shows m_files itself, so whatever is appended to or undone in the model appears
    // here without further work.
    elFile->setModel(m_files);
    elFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    elFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    elFile->setUniformItemSizes(true); // else every change lays out every row again
    // For example, a font 14 pixels high still gets rows of 16, and one 20 high gets rows of 20.
    const int rowHeight = qMax(16, elFile->fontMetrics().height()); // 16 unless the font needs more
    elFile->setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(rowHeight));
    growFrom(elFile, {862, 518});
    labelFor(Label4, elFile);
    btAggiungi
        = pictureButton(QStyle::SP_DirOpenIcon, QStringLiteral("&Add Files"), "btAggiungi", {137, 32}, Pag2);
    btAddFolder
        = pictureButton(QStyle::SP_DirIcon, QStringLiteral("Add F&older..."), "btAddFolder", {137, 32}, Pag2);
    btDelAll = pictureButton(QStyle::SP_TrashIcon, QStringLiteral("Re&move All"), "btDelAll", {136, 32}, Pag2);
    btDelAll->setToolTip(QStringLiteral("Empty the list (Ctrl+Z in the list brings it back)"));
    lbFileCount = named(new QLabel(Pag2), "lbFileCount");
    // Room for a long count is kept from the start: the row is centred between two stretches, so a
    // label that widened as files were added would push the buttons sideways.
    lbFileCount->setMinimumWidth(lbFileCount->fontMetrics().horizontalAdvance(QStringLiteral("9,999,999 files")));

    // The buttons and the count in the middle of the page, over the list, however wide it grows.
    QVBoxLayout* page = pageLayout(Pag2, 20);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    buttons->addWidget(btAggiungi);
    addGap(buttons, 8);
    buttons->addWidget(btAddFolder);
    addGap(buttons, 96);
    buttons->addWidget(btDelAll);
    addGap(buttons, 12);
    buttons->addWidget(lbFileCount);
    buttons->addStretch(1);
    page->addLayout(buttons);
    page->addSpacing(4);
    page->addWidget(Label4);
    page->addSpacing(2);
    page->addWidget(elFile, 1);

    // Tab goes to the list first, then through the buttons from left to right, although the
    // buttons stand above the list.
    QWidget::setTabOrder(elFile, btAggiungi);
    QWidget::setTabOrder(btAggiungi, btAddFolder);
    QWidget::setTabOrder(btAddFolder, btDelAll);

    m_gatherer = new FileGatherer(this);
    connect(m_gatherer, &FileGatherer::gathered, this, &TBatchFrm::filesGathered);
    connect(btAddFolder, &QPushButton::clicked, this, &TBatchFrm::btAddFolderClick);
    // The drop has already counted names that are not UTF-8; the count travels with the folders so
    // that it ends up in the same box as what the scan leaves out.
    connect(elFile, &FileListView::foldersDropped, this, [this](const QStringList& folders, int notUtf8) {
        LeftOut leftOut;
        leftOut.notUtf8 = notUtf8;
        addFolders(folders, leftOut);
    });
}

QStringList TBatchFrm::files() const
{
    return m_files->stringList();
}

void TBatchFrm::addFiles(const QStringList& files)
{
    m_files->append(files);
}

QString TBatchFrm::addFilesFilter() const
{
    // Until a file dialog has been accepted, the first filter applies, to folder scans as well:
    // only *.tab files are then picked up.
    return m_addFilesFilter.isEmpty() ? AddFilesFilters.first() : m_addFilesFilter;
}

std::unique_ptr<QFileDialog> TBatchFrm::newAddFilesDialog()
{
    auto elFileDlg = std::make_unique<QFileDialog>(this, QStringLiteral("Select files to process:"));
    elFileDlg->setObjectName(QStringLiteral("elFileDlg"));
    elFileDlg->setFileMode(QFileDialog::ExistingFiles);
    elFileDlg->setNameFilters(AddFilesFilters);
    elFileDlg->selectNameFilter(addFilesFilter());
    if (!m_addFilesName.isEmpty())
        elFileDlg->selectFile(m_addFilesName);
    elFileDlg->setSizeGripEnabled(false);
    elFileDlg->setFixedSize(elFileDlg->sizeHint());
    return elFileDlg;
}

void TBatchFrm::btAggiungiClick()
{
    const std::unique_ptr<QFileDialog> elFileDlg = newAddFilesDialog();
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*elFileDlg);
    // A cancelled dialog leaves the remembered name and filter as they were, since both are stored
    // only below this point.
    if (!chosen || chosen->isEmpty())
        return;
    m_addFilesName = chosen->first();
    m_addFilesFilter = elFileDlg->selectedNameFilter();
    LeftOut leftOut;
    addFiles(withoutLostNames(*chosen, leftOut));
    reportLeftOut(leftOut);
}

void TBatchFrm::btAddFolderClick()
{
    // Made for each use, so that nothing goes on watching folders once it is closed.
    QFileDialog dialog(this, QStringLiteral("Select a folder to add:"));
    dialog.setObjectName(QStringLiteral("dlgAddFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!m_lastFolder.isEmpty())
        dialog.setDirectory(m_lastFolder);
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(dialog);
    if (!chosen || chosen->isEmpty())
        return;
    m_lastFolder = chosen->first();
    addFolders(*chosen, {});
}

// LeftOut is taken by value because this method adds its own losses to what the caller counted
// before handing the sum to the gatherer.
void TBatchFrm::addFolders(const QStringList& folders, LeftOut leftOut)
{
    const QStringList readable = withoutLostNames(folders, leftOut);
    // With no folder left there is nothing to scan, so the gatherer will not report; the losses
    // are shown here instead.
    if (readable.isEmpty()) {
        reportLeftOut(leftOut);
        return;
    }
    const QString filterText = addFilesFilter();
    const NameFilter filter(filterText);
    // The work captures copies, not the window, because it runs in the background after this
    // method has returned. The filter's text goes along for the message.
    m_gatherer->gather(
        [readable, filter, filterText](Progress& progress) {
            Gathered gathered = scanFolders(readable, filter, progress);
            // Every folder read and nothing in them passed the filter (rather than being left out): say so.
            const LeftOut& out = gathered.leftOut;
            // With no files and one unreadable folder the sum is 1, so only the unreadable folder
            // is reported: files in it might have matched. Folders reached twice are not in the
            // sum, as their contents were read once.
            if (gathered.files.isEmpty() && out.notUtf8 + out.lineBreaks + out.unreadable == 0) {
                gathered.leftOut.foldersWithoutMatch = readable;
                gathered.leftOut.filter = filterText;
            }
            return gathered;
        },
        leftOut);
}

// Unlike dropped folders, files dropped by themselves are not held to the filter.
void TBatchFrm::addDroppedFiles(const QStringList& files)
{
    LeftOut leftOut;
    addFiles(withoutLostNames(files, leftOut));
    reportLeftOut(leftOut);
}

void TBatchFrm::pasteFiles()
{
    // The clipboard is read here, on the window's thread, as Qt requires; the background work gets
    // only the copied text.
    const QString text = clipboardLines();
    m_gatherer->gather([text](Progress& progress) { return pastedFiles(text, progress); });
}

void TBatchFrm::filesGathered(const QStringList& files, const LeftOut& leftOut)
{
    addFiles(files);
    reportLeftOut(leftOut);
}

void TBatchFrm::reportLeftOut(const LeftOut& leftOut)
{
    if (leftOut.any())
        m_dialogs.message(Dialogs::Box::Information, leftOutMessage(leftOut));
}

void TBatchFrm::btDelAllClick()
{
    elFile->removeAll();
}

bool TBatchFrm::elFileKeyDown(QKeyEvent* event)
{
    const QKeyCombination key = event->keyCombination();
    // Delete is compared without its modifiers, so Shift+Delete removes the selection too. Undo
    // and redo compare the whole combination, which keeps Ctrl+Shift+Z from being taken for
    // Ctrl+Z.
    if (event->key() == Qt::Key_Delete)
        elFile->removeSelected();
    else if (key == QKeyCombination(Qt::CTRL, Qt::Key_Z))
        m_files->undoStack()->undo();
    else if (key == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z) || key == QKeyCombination(Qt::CTRL, Qt::Key_Y))
        m_files->undoStack()->redo();
    else if (event->matches(QKeySequence::Paste))
        pasteFiles();
    else if (event->matches(QKeySequence::Copy))
        elFile->copyNames();
    else
        return false;
    return true;
}
