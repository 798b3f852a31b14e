#include "Batch.h"

#include "AreaLimits.h"
#include "BackgroundWork.h"
#include "BatchLayout.h"
#include "BusyCursor.h"
#include "Closing.h"
#include "Dialogs.h"
#include "FileGatherer.h"
#include "FileList.h"
#include "FileListView.h"
#include "FindBar.h"
#include "Named.h"
#include "Numbers.h"
#include "OutputArea.h"
#include "OutputReplace.h"
#include "PictureButton.h"
#include "ScriptEngine.h"
#include "ScriptFile.h"
#include "ScriptMaking.h"
#include "ScriptSaving.h"
#include "Sostituisci.h"
#include "StartedLoad.h"
#include "TextActions.h"
#include "TextArea.h"
#include "WildcardHighlighter.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

const QString FileDoesNotExist = QStringLiteral("Il file indicato non esiste.");
const QString LineTooLong
    = QStringLiteral("The text holds a line of %1 bytes; the output area takes lines of up to %2 bytes");
const QString NotEnoughMemory
    = QStringLiteral("Not enough memory for the new text; the output area is as it was.");
// These phrases complete the sentences of failureMessage(), as in "Could not load the file: ...",
// so they start with a verb in lower case and end without a full stop.
const QString CreateTheScript = QStringLiteral("create the script");
const QString LoadTheFile = QStringLiteral("load the file");
const QString SaveTheFile = QStringLiteral("save the file");
const QString ReplaceInTheText = QStringLiteral("replace in the text");
const QString ChangeTheLineBreaks = QStringLiteral("change the line breaks");

// Keeps the area from being edited while work off the window's thread reads its bytes.
class ReadOnlyWhile {
public:
    // The earlier state is remembered rather than assumed to be editable: when one guard lives
    // inside another, the inner one puts back read-only and the outer one puts back what was there
    // before both.
    explicit ReadOnlyWhile(OutputArea& area) : m_area(area), m_was(area.isReadOnly())
    {
        m_area.setReadOnly(true);
    }
    ~ReadOnlyWhile() { m_area.setReadOnly(m_was); }
    // A copy would put the old state back when it dies, while the first guard still counts on the
    // area being read-only.
    ReadOnlyWhile(const ReadOnlyWhile&) = delete;
    ReadOnlyWhile& operator=(const ReadOnlyWhile&) = delete;

private:
    OutputArea& m_area;
    bool m_was;
};

} // namespace

TBatchFrm::TBatchFrm(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_files(new FileList(this))
{
    setObjectName(QStringLiteral("BatchFrm"));
    setWindowTitle(QStringLiteral("Vellisk"));

    Pagine = named(new QTabWidget(this), "Pagine");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Pagine);
    buildStatusLine();
    layout->addWidget(lbStatus);

    // The digits in the names are not positions: the tabs read Files (Pag2), Structure (Pag1),
    // Output (Pag3), Help (Pag4). Code that turns to a page therefore names the widget, not an
    // index.
    Pag2 = named(new QWidget, "Pag2");
    Pag1 = named(new QWidget, "Pag1");
    Pag3 = named(new QWidget, "Pag3");
    Pag4 = named(new QWidget, "Pag4");
    Pagine->addTab(Pag2, QStringLiteral("Files"));
    Pagine->addTab(Pag1, QStringLiteral("Structure"));
    Pagine->addTab(Pag3, QStringLiteral("Output"));
    Pagine->addTab(Pag4, QStringLiteral("Help"));

    buildFilesPage();
    buildStructurePage();
    buildOutputPage();
    // The document works on txEdit, which buildOutputPage() has just made, and showTitle() below
    // reads the document, so this line has to stay between the two.
    m_document = std::make_unique<ScriptDocument>(*txEdit);
    buildHelpPage();
    SostituisciFrm = new TSostituisciFrm(this);
    // Keys and handlers come after the pages, because they dereference widgets that the build
    // methods create.
    setUpPageKeys();
    connectHandlers();
    showTitle();
    showFileCount();

    Pagine->setCurrentWidget(Pag4);
    resize(sizeHint());
    letGrownAreasGiveWay(this);
    Pagine->tabBar()->setFocus();
}

// Under the pages, as a status bar: what the last action did.
void TBatchFrm::buildStatusLine()
{
    lbStatus = named(new QLabel(this), "lbStatus");
    lbStatus->setContentsMargins(6, 2, 6, 2);
    lbStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbStatus->setAccessibleName(QStringLiteral("Status"));
    // A long name is cut rather than widening the window.
    lbStatus->setMinimumWidth(1);
    lbStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// There are three cases. With no script and an empty area, the title is the program's name alone;
// with text but no file it starts with "Untitled"; otherwise it starts with the file's name
// without its folder, so /gis/roads.wor gives "roads.wor".
void TBatchFrm::showTitle()
{
    const QString& script = m_document->fileName();
    if (script.isEmpty() && txEdit->isEmpty()) {
        setWindowFilePath({});
        setWindowTitle(QStringLiteral("Vellisk"));
        return;
    }
    setWindowFilePath(script);
    const QString name = script.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(script).fileName();
    // Qt puts its mark for unsaved changes where [*] stands, and hides the placeholder while the
    // window is unmodified. The title needs it before setWindowModified() is called.
    setWindowTitle(name + QStringLiteral("[*] \u2014 Vellisk"));
    setWindowModified(m_document->unsaved());
}

void TBatchFrm::showFileCount()
{
    const qsizetype count = m_files->rowCount();
    lbFileCount->setText(
        count == 0 ? QStringLiteral("No files") : counted(count, QStringLiteral("file"), QStringLiteral("files")));
}

// With an empty search field there is nothing to repeat, so F3 and Shift+F3 open the find bar
// instead.
void TBatchFrm::findAgain(bool forward)
{
    if (findBar->txFind->text().isEmpty())
        findBar->open();
    else
        findBar->find(forward);
}

void TBatchFrm::goToLine()
{
    // The dialog's range is in ints while the line count is a qsizetype, so the count is capped at
    // the largest int. The lower bound of 1 keeps the range valid should the area report no lines.
    const int lines = int(std::clamp<qsizetype>(txEdit->lineCount(), 1, std::numeric_limits<int>::max()));
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgGoToLine"));
    dialog.setWindowTitle(QStringLiteral("Go to Line"));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setLabelText(QStringLiteral("Line (1 - %1):").arg(withGroupSeparators(lines)));
    dialog.setIntRange(1, lines);
    int line = 0;
    int index = 0;
    txEdit->getCursorPosition(&line, &index);
    // The area counts lines from 0 and the dialog from 1: a cursor on line index 41 is offered as
    // 42, and an answer of 100 goes to index 99.
    dialog.setIntValue(std::min(line + 1, lines));
    if (m_dialogs.runModal(dialog)) {
        const int wanted = std::clamp(dialog.intValue(), 1, lines) - 1;
        txEdit->setCursorPosition(wanted, 0);
        txEdit->ensureLineVisible(wanted);
    }
    // The area gets the focus after a cancelled dialog too, so typing goes on where it was.
    txEdit->setFocus();
}

void TBatchFrm::buildStructurePage()
{
    Label1 = named(new QLabel(QStringLiteral("Head:"), Pag1), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Body:"), Pag1), "Label2");
    Label3 = named(new QLabel(QStringLiteral("Tail:"), Pag1), "Label3");
    txTesta = newTextArea("txTesta", Wrap::Off, Pag1);
    txCorpo = newTextArea("txCorpo", Wrap::Off, Pag1);
    txCoda = newTextArea("txCoda", Wrap::Off, Pag1);

    auto* areas = named(new QWidget(Pag1), "structureAreas");
    QVBoxLayout* page = pageLayout(areas, 0);
    // The last figure serves twice, as the height the area grows from and as its stretch in the
    // layout. Spare height is thus shared 149 : 210 : 149, which gives the body about 41% of it.
    const QList<std::tuple<QLabel*, QPlainTextEdit*, int>> parts
        = {{Label1, txTesta, 149}, {Label2, txCorpo, 210}, {Label3, txCoda, 149}};
    for (const auto& [label, area, height] : parts) {
        growFrom(area, {861, height});
        labelFor(label, area);
        page->addWidget(label);
        page->addWidget(area, height);
        page->addSpacing(5);
        // The row belongs right under the body. Building it here also creates cbNames and
        // cbWildcards, which the tab order and the highlighter's connection below rely on.
        if (area == txCorpo) {
            page->addLayout(buildNamesRow());
            page->addSpacing(5);
        }
    }
    QWidget::setTabOrder(txTesta, txCorpo);
    const std::array<QPlainTextEdit*, 3> areasRead = {txTesta, txCorpo, txCoda};
    // An edit does no more than mark its area as stale, so typing stays cheap. The position in
    // areasRead is the index into m_areaStale: 0 the head, 1 the body, 2 the tail.
    for (std::size_t area = 0; area < areasRead.size(); ++area)
        connect(areasRead[area]->document(), &QTextDocument::contentsChanged, this,
            [this, area] { m_areaStale[area] = true; });
    // These calls link the two boxes in between the body and the tail, so that Tab goes head,
    // body, names, wildcards, tail, as the page reads from top to bottom.
    QWidget::setTabOrder(txCorpo, cbNames);
    QWidget::setTabOrder(cbNames, cbWildcards);
    QWidget::setTabOrder(cbWildcards, txCoda);
    m_wildcards = new WildcardHighlighter(txCorpo->document());
    // The style travels as the item's data, so entries can be reordered or reworded without
    // touching this handler. The items were added before this connection, so the highlighter keeps
    // its initial style until the index changes.
    connect(cbWildcards, &QComboBox::currentIndexChanged, this,
        [this] { m_wildcards->setStyle(engine::WildcardStyle(cbWildcards->currentData().toInt())); });
    buildPreview(areas);
    buildRecipeMenu();
}

// Under the body: how the names go into it, and which wildcards stand for them.
QHBoxLayout* TBatchFrm::buildNamesRow()
{
    Label9 = named(new QLabel(QStringLiteral("Names in the body:"), Pag1), "Label9");
    cbNames = named(new QComboBox(Pag1), "cbNames");
    // The first item added becomes the current one, which makes "as they are" the starting choice.
    // The enum value is kept as item data because followOutputNameInNames() looks items up by it.
    cbNames->addItem(QStringLiteral("as they are"), int(engine::NameQuoting::AsTheyAre));
    cbNames->addItem(QStringLiteral("quoted for sh"), int(engine::NameQuoting::ForSh));
    cbNames->addItem(QStringLiteral("quoted for cmd"), int(engine::NameQuoting::ForCmd));
    cbNames->setToolTip(QStringLiteral(
        "How the names go into the body:\n"
        "as they are: byte for byte (cp %$! /out/ gives cp /a/it's.txt /out/);\n"
        "quoted for sh: quoted for where each wildcard stands, read as sh reads the body "
        "(cp %$! /out/ gives cp '/a/it'\\''s.txt' /out/; inside \"...\" a backslash guards $ ` \" \\);\n"
        "quoted for cmd: in double quotes, % written %% (copy %$! D:\\out gives copy \"C:\\a\\100%%.txt\" D:\\out); "
        "a name holding \" is left out."));
    Label9->setBuddy(cbNames);
    Label10 = named(new QLabel(QStringLiteral("Wildcards:"), Pag1), "Label10");
    cbWildcards = named(new QComboBox(Pag1), "cbWildcards");
    cbWildcards->addItem(QStringLiteral("% $ !"), int(engine::WildcardStyle::Classic));
    cbWildcards->addItem(QStringLiteral("{} {.} {/}"), int(engine::WildcardStyle::Braces));
    cbWildcards->setToolTip(QStringLiteral(
        "What stands for the parts of each name in the body:\n"
        "% $ !: % the folder, $ the bare name, ! the extension with its dot "
        "(Open \"%$!\" gives Open \"/gis/roads.tab\");\n"
        "{} {.} {/}: GNU parallel's replacement strings, so that $ and % stay the shell's: {} the name, "
        "{.} without its extension, {/} without its folder, {//} the folder, {/.} the bare name, "
        "{+.} the extension without its dot, {#} the file's number (gzip -- {} && echo \"$HOME\" {#})."));
    Label10->setBuddy(cbWildcards);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(Label9);
    row->addWidget(cbNames);
    row->addSpacing(12);
    row->addWidget(Label10);
    row->addWidget(cbWildcards);
    row->addStretch(1);
    return row;
}

// Until the user picks an entry in cbNames, the name typed for the script decides how file names
// are quoted; a name that namesChoiceFor() has no answer for goes back to "as they are". Both
// signals come from the user's own input: activated is not sent for the setCurrentIndex() here,
// which would otherwise count as a choice, and textEdited is not sent when code sets the name, as
// btScrClick() and openScript() do.
void TBatchFrm::followOutputNameInNames()
{
    connect(cbNames, &QComboBox::activated, this, [this] { m_namesChosen = true; });
    connect(txBatch, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (m_namesChosen)
            return;
        const engine::NameQuoting choice = namesChoiceFor(name).value_or(engine::NameQuoting::AsTheyAre);
        cbNames->setCurrentIndex(cbNames->findData(int(choice)));
    });
}

void TBatchFrm::buildOutputPage()
{
    Label5 = named(new QLabel(QStringLiteral("File Name:"), Pag3), "Label5");
    txBatch = named(new QLineEdit(Pag3), "txBatch");
    // The name field grows with the page, with Browse beside it; it gives way when the page is narrow.
    txBatch->setFixedHeight(24);
    txBatch->setMinimumWidth(120);
    txBatch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    labelFor(Label5, txBatch);
    btScr = named(new QPushButton(QStringLiteral("&Browse..."), Pag3), "btScr");
    btScr->setFixedSize(96, 31);
    btScr->setAutoDefault(true);
    txEdit = named(new OutputArea(Pag3), "txEdit");
    growFrom(txEdit, {861, 484});
    txEdit->setAccessibleName(QStringLiteral("Output")); // it has no label
    findBar = new FindBar(txEdit, Pag3);
    const QSize buttonSize(112, 32);
    btCrea = pictureButton(QStyle::SP_FileIcon, QStringLiteral("&Create File"), "btCrea", buttonSize, Pag3);
    btLoad
        = pictureButton(QStyle::SP_DialogOpenButton, QStringLiteral("&Load File"), "btLoad", buttonSize, Pag3);
    btChange
        = pictureButton(QStyle::SP_BrowserReload, QStringLiteral("Re&place"), "btChange", buttonSize, Pag3);
    btSave
        = pictureButton(QStyle::SP_DialogSaveButton, QStringLiteral("&Save File"), "btSave", {111, 32}, Pag3);
    btScr->setToolTip(QStringLiteral("Choose the file name (Ctrl+O: choose, then Load File; "
                                     "Ctrl+Shift+S: choose, then Save File)"));
    btCrea->setToolTip(QStringLiteral("Make the script of the files and the structure (Ctrl+Enter or F5)"));
    btLoad->setToolTip(
        QStringLiteral("Load the file named above into the output area (Ctrl+O: Browse first)"));
    btChange->setToolTip(QStringLiteral("Replace a text in every line of the output area (Ctrl+H; "
                                        "Ctrl+F finds, Ctrl+G goes to a line)"));
    btSave->setToolTip(QStringLiteral("Save the output area under the name above (Ctrl+S)"));

    QVBoxLayout* page = pageLayout(Pag3, 6);
    page->addWidget(Label5);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(2, 0, 8, 0);
    nameRow->setSpacing(0);
    nameRow->addWidget(txBatch, 1);
    addGap(nameRow, 61);
    nameRow->addWidget(btScr);
    page->addLayout(nameRow);
    page->addSpacing(6);
    page->addLayout(rowAt({{2, btCrea}, {198, btLoad}, {394, btChange}, {591, btSave}}));
    page->addSpacing(6);
    page->addWidget(txEdit, 1);
    page->addWidget(findBar);
    page->addSpacing(2);
    page->addLayout(buildTextFormatRow());

    // Reading order: the name and its button, the buttons from left to right, the area, what is under it.
    const QList<QWidget*> order = {txBatch, btScr, btCrea, btLoad, btChange, btSave, txEdit, findBar->txFind,
        findBar->btFindPrevious, findBar->btFindNext, findBar->ckMatchCase, findBar->ckWholeWord,
        findBar->ckRegex, findBar->btFindClose, cbLineBreaks, cbEncoding};
    // Each call links two neighbours, so the 16 widgets listed take 15 calls. The loop has to
    // follow buildTextFormatRow(), which creates the last two, cbLineBreaks and cbEncoding.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Under the output area, as an editor's status bar: how its line breaks and characters are written.
QHBoxLayout* TBatchFrm::buildTextFormatRow()
{
    // These two boxes show the format that the output area holds rather than keep one of their
    // own: showFormatOfOutput() sets them from the area, and a choice in them asks for a change
    // that may still be refused or cancelled.
    Label7 = named(new QLabel(QStringLiteral("Line breaks:"), Pag3), "Label7");
    cbLineBreaks = named(new QComboBox(Pag3), "cbLineBreaks");
    cbLineBreaks->addItem(QStringLiteral("CR LF (Windows)"), int(scriptfile::LineBreaks::CrLf));
    cbLineBreaks->addItem(QStringLiteral("LF (Linux, macOS)"), int(scriptfile::LineBreaks::Lf));
    Label8 = named(new QLabel(QStringLiteral("Encoding:"), Pag3), "Label8");
    cbEncoding = named(new QComboBox(Pag3), "cbEncoding");
    cbEncoding->addItem(QStringLiteral("UTF-8"), int(scriptfile::Encoding::Utf8));
    cbEncoding->addItem(QStringLiteral("UTF-8 with BOM"), int(scriptfile::Encoding::Utf8WithBom));
    cbEncoding->addItem(QStringLiteral("windows-1252"), int(scriptfile::Encoding::Windows1252));
    labelFor(Label7, cbLineBreaks);
    labelFor(Label8, cbEncoding);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(Label7);
    row->addWidget(cbLineBreaks);
    row->addSpacing(12);
    row->addWidget(Label8);
    row->addWidget(cbEncoding);
    return row;
}

void TBatchFrm::buildHelpPage()
{
    Label6 = named(new QLabel(QStringLiteral("Vellisk HELP"), Pag4), "Label6");
    MemoHelp = newTextArea("MemoHelp", Wrap::On, Pag4);
    MemoHelp->setReadOnly(true);
    MemoHelp->setAccessibleName(QStringLiteral("Help"));
    // setReadOnly() sets the interaction flags itself, so this comes after it; the keyboard flag
    // lets the help be selected and copied without a mouse.
    MemoHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(18);
    MemoHelp->setFont(courier);
    growFrom(MemoHelp, {847, 523});
    QFile help(QStringLiteral(":/help.txt"));
    // Should the resource not open, the page is shown with an empty area and no message.
    if (help.open(QIODevice::ReadOnly))
        MemoHelp->setPlainText(QString::fromUtf8(help.readAll()));

    QVBoxLayout* page = pageLayout(Pag4, 30);
    page->setContentsMargins(10, 30, 8, 8);
    page->addLayout(rowAt({{386, Label6}}));
    page->addSpacing(2);
    page->addWidget(MemoHelp, 1);
}

// One dialog serves both loading and saving. AnyFile lets it accept a name that does not exist
// yet, and as it opens rather than saves, it asks nothing about replacing a file; that question is
// left to the save.
std::unique_ptr<QFileDialog> TBatchFrm::newScriptDialog()
{
    auto dlgBatch = std::make_unique<QFileDialog>(this, QStringLiteral("Select Script File:"));
    dlgBatch->setObjectName(QStringLiteral("dlgBatch"));
    dlgBatch->setFileMode(QFileDialog::AnyFile);
    dlgBatch->setAcceptMode(QFileDialog::AcceptOpen);
    // A name typed without a suffix gets this one: roads comes back as roads.wor.
    dlgBatch->setDefaultSuffix(QStringLiteral("wor"));
    dlgBatch->setNameFilters({QStringLiteral("Mapinfo (*.wor)"), QStringLiteral("Text (*.txt)"),
        QStringLiteral("Batch (*.bat)"), QStringLiteral("Script (*.scr)"), QStringLiteral("All files (*)")});
    if (!m_scriptDialogFilter.isEmpty())
        dlgBatch->selectNameFilter(m_scriptDialogFilter);
    const QString typed = txBatch->text();
    // A name in the field wins over the last one chosen here. It is made absolute against the
    // current folder: with /gis as that folder, roads.wor opens the dialog on /gis/roads.wor.
    const QString shown = typed.isEmpty() ? m_scriptDialogName : QFileInfo(typed).absoluteFilePath();
    if (!shown.isEmpty())
        dlgBatch->selectFile(shown);
    return dlgBatch;
}

void TBatchFrm::setUpPageKeys()
{
    // Keys of the whole window, from any page; the areas keep their own (Ctrl+Z, Ctrl+Y, Ctrl+A, Ctrl+C,
    // Ctrl+V, Ctrl+X). The Output page's buttons act through their handlers, with that page shown.
    const auto onKeys
        = [this](std::initializer_list<QKeySequence> keys, const std::function<void()>& action) {
              for (const QKeySequence& key : keys) {
                  auto* shortcut = new QShortcut(key, this);
                  // With this context the keys act while the focus is in this window's widgets,
                  // but not in a dialog or progress box opened from it, which is a window of its
                  // own. That is why ProgressBox handles Ctrl+Q itself.
                  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
                  connect(shortcut, &QShortcut::activated, this, action);
              }
          };
    const auto turnPage = [this](int step) {
        // Adding the count keeps the left side of % from going negative: from the first of four
        // pages, a step of -1 gives (0 - 1 + 4) % 4 = 3, the last page, and a step of 1 from the
        // last gives (3 + 1 + 4) % 4 = 0.
        Pagine->setCurrentIndex((Pagine->currentIndex() + step + Pagine->count()) % Pagine->count());
    };
    const auto onOutputPage = [this](const std::function<void()>& action) {
        // The returned function outlives this call, since a shortcut keeps it, so it holds its own
        // copy of the action rather than a reference.
        return [this, action] {
            Pagine->setCurrentWidget(Pag3);
            action();
        };
    };
    onKeys({Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown}, [turnPage] { turnPage(1); });
    // With Shift held, Tab can reach Qt as Backtab or as Tab depending on the platform, so both
    // are bound.
    onKeys({Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::SHIFT | Qt::Key_Tab,
               Qt::CTRL | Qt::Key_PageUp},
        [turnPage] { turnPage(-1); });
    onKeys({Qt::CTRL | Qt::Key_S}, onOutputPage([this] { btSave->click(); }));
    // The handler is called directly rather than through the button, because its result says
    // whether a file was chosen. If the dialog is cancelled nothing is loaded, and the text and
    // the name stay as they are.
    onKeys({Qt::CTRL | Qt::Key_O}, onOutputPage([this] {
        if (btScrClick())
            btLoad->click();
    }));
    onKeys({Qt::CTRL | Qt::SHIFT | Qt::Key_S}, onOutputPage([this] {
        if (btScrClick())
            btSave->click();
    }));
    onKeys({Qt::CTRL | Qt::Key_H}, onOutputPage([this] { btChange->click(); }));
    // Return is the main key and Enter the one on the number pad; Qt tells them apart, so both are
    // listed.
    onKeys({Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter, Qt::Key_F5},
        onOutputPage([this] { btCrea->click(); }));
    onKeys({Qt::CTRL | Qt::Key_F}, onOutputPage([this] { findBar->open(); }));
    onKeys({Qt::Key_F3}, onOutputPage([this] { findAgain(true); }));
    onKeys({Qt::SHIFT | Qt::Key_F3}, onOutputPage([this] { findAgain(false); }));
    onKeys({Qt::CTRL | Qt::Key_G}, onOutputPage([this] { goToLine(); }));
    onKeys({Qt::Key_F1}, [this] {
        Pagine->setCurrentWidget(Pag4);
        MemoHelp->setFocus();
    });
    onKeys({Qt::CTRL | Qt::Key_Q}, [this] { close(); });
    elFile->installEventFilter(this);
}

void TBatchFrm::connectHandlers()
{
    connect(btAggiungi, &QPushButton::clicked, this, &TBatchFrm::btAggiungiClick);
    connect(btDelAll, &QPushButton::clicked, this, &TBatchFrm::btDelAllClick);
    connect(btCrea, &QPushButton::clicked, this, &TBatchFrm::btCreaClick);
    connect(btChange, &QPushButton::clicked, this, &TBatchFrm::btChangeClick);
    connect(btScr, &QPushButton::clicked, this, &TBatchFrm::btScrClick);
    connect(btLoad, &QPushButton::clicked, this, &TBatchFrm::btLoadClick);
    connect(btSave, &QPushButton::clicked, this, &TBatchFrm::btSaveClick);
    connect(elFile, &FileListView::filesDropped, this, &TBatchFrm::addDroppedFiles);
    connect(txEdit, &OutputArea::formatChanged, this, &TBatchFrm::showFormatOfOutput);
    connect(txEdit, &OutputArea::unsavedTextMayHaveChanged, this, &TBatchFrm::showTitle);
    connect(txEdit, &OutputArea::undoFailed, this,
        [this](const QString& message) { m_dialogs.message(Dialogs::Box::Error, message); });
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_files, changed, this, &TBatchFrm::showFileCount);
    connect(m_files, &QAbstractItemModel::modelReset, this, &TBatchFrm::showFileCount);
    connect(cbLineBreaks, &QComboBox::activated, this, &TBatchFrm::cbLineBreaksChange);
    connect(cbEncoding, &QComboBox::activated, this, &TBatchFrm::cbEncodingChange);
    connect(m_gatherer, &FileGatherer::failed, this,
        [this](const QString& message) { m_dialogs.message(Dialogs::Box::Error, message); });
    followInPreview();
    followOutputNameInNames();
}

// Runs an action and turns whatever it throws into an error box, so that no exception leaves a
// slot and passes through Qt's event loop. What a worker threw arrives here as well, since
// runWithProgress() throws it again on the window's thread.
void TBatchFrm::withFailuresShown(const QString& doing, const std::function<void()>& action)
{
    try {
        action();
    } catch (...) {
        // The user may have just chosen a format that the text then failed to get, so the boxes go
        // back to the area's real format before the message shows.
        showFormatOfOutput();
        m_dialogs.message(Dialogs::Box::Error, failureMessage(std::current_exception(), doing));
    }
}

void TBatchFrm::closeEvent(QCloseEvent* event)
{
    if (backgroundWorkRunning()) {
        // The work is asked to stop, and the close comes again once it has: a Save past its point of no
        // return finishes first.
        cancelBackgroundWork();
        event->ignore();
        // This can run inside the event loop in which runWithProgress() waits. Blocking here would
        // hold up that very loop, and the end of the work could not be answered. So the close is
        // refused and tried again 50 ms later, as often as it takes for the work to be gone, and
        // mayClose() is asked after that.
        QTimer::singleShot(50, this, &QWidget::close);
        return;
    }
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

bool TBatchFrm::mayClose()
{
    // The window's unsaved work: the output area's text and the structure, kept by Save File and Save
    // Recipe... as their buttons run them.
    class WindowWork : public UnsavedWork {
    public:
        // A class local to a member function may use the window's private members. Its two save
        // methods return nothing, and the slots they call show failures instead of throwing them,
        // so whether a save worked has to be read from scriptUnsaved() and structureUnsaved()
        // afterwards.
        explicit WindowWork(TBatchFrm& window) : m_window(window) { }
        bool scriptUnsaved() const override { return m_window.m_document->unsaved(); }
        bool structureUnsaved() const override { return m_window.structureChangedSinceRecipe(); }
        void saveScript() override { m_window.btSaveClick(); }
        void saveStructure() override { m_window.btSaveRecipeClick(); }

    private:
        TBatchFrm& m_window;
    } work(*this);
    // The :: is needed: without it the name would find this member function, which takes no
    // arguments.
    return ::mayClose(work, m_dialogs);
}

bool TBatchFrm::eventFilter(QObject* watched, QEvent* event)
{
    // The answer of elFileKeyDown() decides the key's fate: true keeps it from the list, false
    // lets the list handle it as usual.
    if (watched == elFile && event->type() == QEvent::KeyPress)
        return elFileKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void TBatchFrm::refuse(Dialogs::Box kind, const QString& text)
{
    ::refuse(m_dialogs, {kind, text});
}

// Answers true when the name can be used. On false the reason has been shown already, so the
// caller has only to return.
bool TBatchFrm::checkOutputName()
{
    const std::optional<Refusal> refusal = refusalForName(txBatch->text());
    if (refusal)
        ::refuse(m_dialogs, *refusal);
    return !refusal;
}

bool TBatchFrm::fitsOutputArea(qint64 size, qint64 longestLine, const QString& file)
{
    if (arealimits::takes(size, longestLine))
        return true;
    // A text beyond the limits in both ways is reported as too large; the line's length is named
    // when the size alone would have fitted. With a file given, the reason is wrapped in a message
    // that says which file cannot be opened.
    const QString why = size > arealimits::Capacity
        ? QString::fromLatin1(scriptfile::TextTooLarge)
        : LineTooLong.arg(withGroupSeparators(longestLine), withGroupSeparators(arealimits::LongestLine));
    m_dialogs.message(Dialogs::Box::Error, file.isEmpty() ? why : scriptfile::cannotOpenMessage(file, why));
    return false;
}

// Takes the text over, so the caller must not use it again whatever the result. On false the error
// box has been shown, and the caller must leave out what would follow a success, such as the
// status line.
bool TBatchFrm::setOutput(OutputArea::NewText&& text, TextFormat format)
{
    if (!txEdit->setText(std::move(text), format)) {
        m_dialogs.message(Dialogs::Box::Error, NotEnoughMemory);
        return false;
    }
    return true;
}

void TBatchFrm::showFormatOfOutput()
{
    const TextFormat format = txEdit->format();
    // Items are found by their data. A value added to either enum needs an item in
    // buildTextFormatRow(), or findData() gives -1 and the box goes blank.
    cbLineBreaks->setCurrentIndex(cbLineBreaks->findData(int(format.lineBreaks)));
    cbEncoding->setCurrentIndex(cbEncoding->findData(int(format.encoding)));
}

void TBatchFrm::cbEncodingChange()
{
    // The line breaks are taken from the area, not from the other box, so that this change touches
    // the encoding alone.
    txEdit->setFormat({scriptfile::Encoding(cbEncoding->currentData().toInt()), txEdit->format().lineBreaks});
}

void TBatchFrm::cbLineBreaksChange()
{
    withFailuresShown(ChangeTheLineBreaks, [this] { changeLineBreaks(); });
}

void TBatchFrm::changeLineBreaks()
{
    const TextFormat format{
        txEdit->format().encoding, scriptfile::LineBreaks(cbLineBreaks->currentData().toInt())};
    if (!txEdit->setAsideWhatANewTextPushesOut()) {
        showFormatOfOutput();
        return;
    }
    const QByteArrayView text = txEdit->bytes();
    std::optional<OutputArea::NewText> newText;
    ConvertedText converted;
    bool finished = false;
    {
        const ReadOnlyWhile reading(*txEdit);
        finished = runWithProgress(
            this, QStringLiteral("Changing the line breaks..."), text.size(), [&](Progress& progress) {
                converted = convertLineBreaks(text, format.lineBreaks, progress, txEdit->newTextSink(newText));
            });
    }
    if (finished && converted.unchanged) {
        txEdit->setFormat(format);
        return;
    }
    if (!finished || !fitsOutputArea(converted.size, 0) || !setOutput(std::move(*newText), format))
        showFormatOfOutput();
}

void TBatchFrm::btCreaClick()
{
    withFailuresShown(CreateTheScript, [this] { createScript(); });
}

void TBatchFrm::createScript()
{
    if (const std::optional<Refusal> refusal = refusalToCreate(txBatch->text(), m_files->rowCount())) {
        ::refuse(m_dialogs, *refusal);
        return;
    }
    if (!txEdit->setAsideWhatANewTextPushesOut())
        return;
    const BatchSetup wanted = setup(WithFiles::No);
    const QStringList names = files();
    // The script goes straight into a new text for the area, piece by piece.
    std::optional<OutputArea::NewText> text;
    const TextSink sink = txEdit->newTextSink(text);
    MadeScript made;
    const bool finished = runWithProgress(this, QStringLiteral("Creating the script..."), 0,
        [&](Progress& progress) { made = makeScript(names, wanted, progress, sink); });
    if (!finished || !fitsOutputArea(made.size, made.longestLine))
        return;
    if (!made.made) {
        m_dialogs.message(Dialogs::Box::Error, NotEnoughMemory);
        return;
    }
    if (const QString warning = namesWarning(made, names); !warning.isEmpty())
        m_dialogs.message(Dialogs::Box::Warning, warning);
    if (setOutput(std::move(*text), wanted.scriptFormat()))
        lbStatus->setText(QStringLiteral("Made a script of %1 for %2")
                              .arg(counted(txEdit->lineCount(), QStringLiteral("line"), QStringLiteral("lines")),
                                  counted(names.size(), QStringLiteral("file"), QStringLiteral("files"))));
}

void TBatchFrm::btChangeClick()
{
    if (m_dialogs.runModal(*SostituisciFrm))
        withFailuresShown(ReplaceInTheText, [this] {
            // toStdString() gives UTF-8, so the search runs on bytes: a letter such as è is looked
            // for as two of them.
            replaceInOutput(
                SostituisciFrm->txCerca->text().toStdString(), SostituisciFrm->txCambia->text().toStdString());
        });
    txEdit->setFocus();
}

void TBatchFrm::replaceInOutput(const std::string& search, const std::string& replacement)
{
    // Before planning, too: the plan of a Replace that changes most of a large text holds half of it for
    // a while.
    if (!txEdit->setAsideWhatANewTextPushesOut())
        return;
    ReplacePlan plan;
    std::optional<OutputArea::NewText> newText;
    const QByteArrayView text = txEdit->bytes();
    bool finished = false;
    {
        // The worker reads the area's own bytes: nothing may change them meanwhile, not even a drop.
        const ReadOnlyWhile reading(*txEdit);
        finished
            = runWithProgress(this, QStringLiteral("Replacing..."), 2 * text.size(), [&](Progress& progress) {
                  plan = planReplace(text, search, replacement, progress);
                  if (!progress.cancelled() && arealimits::takes(plan.sizeAfter, plan.longestChangedLine)
                      && plan.makesNewText)
                      newText = newTextAfter(*txEdit, text, plan, progress);
              });
    }
    if (!finished)
        return; // cancelled: the text is as it was
    if (!fitsOutputArea(plan.sizeAfter, plan.longestChangedLine))
        return;
    if (newText) {
        if (!txEdit->replaceWholeText(std::move(*newText))) {
            m_dialogs.message(Dialogs::Box::Error, NotEnoughMemory);
            return;
        }
    } else if (!plan.runs.empty()) {
        BusyCursor busy;
        applyInPlace(*txEdit, plan);
    }
    const QString replaced = QStringLiteral("Replaced %1 items").arg(withGroupSeparators(qint64(plan.changedLines)));
    lbStatus->setText(replaced);
    m_dialogs.message(Dialogs::Box::Information, replaced + u'.');
}

bool TBatchFrm::btScrClick()
{
    const std::unique_ptr<QFileDialog> dlgBatch = newScriptDialog();
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*dlgBatch);
    if (!chosen || chosen->isEmpty())
        return false; // the name typed so far stays
    // The field shows the platform's separators, so C:/gis/roads.wor reads C:\\gis\\roads.wor on
    // Windows, while m_scriptDialogName keeps Qt's form for the next dialog.
    txBatch->setText(QDir::toNativeSeparators(chosen->first()));
    m_scriptDialogName = chosen->first();
    m_scriptDialogFilter = dlgBatch->selectedNameFilter();
    return true;
}

void TBatchFrm::openScript(const QString& path, std::unique_ptr<StartedLoad> started)
{
    Pagine->setCurrentWidget(Pag3);
    txEdit->setFocus();
    txBatch->setText(path);
    withFailuresShown(LoadTheFile, [&] { loadScript(started.get()); });
}

void TBatchFrm::btLoadClick()
{
    withFailuresShown(LoadTheFile, [this] { loadScript(nullptr); });
}

void TBatchFrm::loadScript(StartedLoad* started)
{
    if (!checkOutputName())
        return;
    const QString path = txBatch->text();
    if (const QString why = scriptfile::nameProblem(path); !why.isEmpty()) {
        m_dialogs.message(Dialogs::Box::Error, scriptfile::cannotOpenMessage(path, why));
        return;
    }
    if (!scriptfile::isFile(path)) {
        refuse(Dialogs::Box::Warning, FileDoesNotExist);
        return;
    }
    if (!txEdit->setAsideWhatANewTextPushesOut())
        return;
    std::optional<OutputArea::NewText> text;
    LoadedText loaded;
    if (started && started->path() != path)
        started = nullptr;
    if (!runWithProgress(this, QStringLiteral("Loading..."), 0, [&](Progress& progress) {
            if (!started || !started->finish(progress, loaded, text))
                loaded = loadText(path, progress, txEdit->newTextSink(text));
        }))
        return;
    if (!loaded.error.isEmpty()) {
        m_dialogs.message(Dialogs::Box::Error, loaded.error);
        return;
    }
    if (!fitsOutputArea(loaded.size, loaded.longestLine, path))
        return;
    if (!loaded.made) {
        m_dialogs.message(Dialogs::Box::Error, NotEnoughMemory);
        return;
    }
    if (setOutput(std::move(*text), {loaded.encoding, loaded.lineBreaks})) {
        m_document->loaded(path);
        showTitle();
        lbStatus->setText(QStringLiteral("Loaded %1 from %2")
                              .arg(counted(txEdit->lineCount(), QStringLiteral("line"), QStringLiteral("lines")),
                                  m_document->fileName()));
    }
}

void TBatchFrm::btSaveClick()
{
    withFailuresShown(SaveTheFile, [this] { saveScript(); });
}

// The shown text in its own format. A text that windows-1252 cannot hold is saved as UTF-8 when the user
// says so (never a "?" in place of a character), and is UTF-8 from then on: that is what its file holds.
void TBatchFrm::saveScript()
{
    // The guard covers the whole save, questions included, so the text that is written is the one
    // the user was asked about.
    const ReadOnlyWhile reading(*txEdit);
    // The document gets its progress box through this function, so it can run long work without
    // knowing the window. A total of 0 means the bar moves without counting.
    const RunWork run = [this](const QString& label, const std::function<void(Progress&)>& work) {
        return runWithProgress(this, label, 0, work);
    };
    // On false there is nothing to report, and the title and status line stay as they were.
    if (!m_document->save(txBatch->text(), Replacing::AskFirst, m_dialogs, run))
        return;
    showTitle();
    lbStatus->setText(QStringLiteral("Saved %1 to %2")
                          .arg(counted(txEdit->lineCount(), QStringLiteral("line"), QStringLiteral("lines")),
                              m_document->fileName()));
}
