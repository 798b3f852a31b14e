#include "Batch.h"

#include "BatchLayout.h"
#include "Dialogs.h"
#include "FileListView.h"
#include "Named.h"
#include "PictureButton.h"
#include "ScriptEngine.h"
#include "ScriptFile.h"
#include "Sostituisci.h"
#include "TextArea.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>

namespace {

const QString SpecifyFilename = QStringLiteral("Specify filename.");
const QString NoFilesSelected = QStringLiteral("No files selected.");
const QString FileDoesNotExist = QStringLiteral("Il file indicato non esiste.");
const QString FileAlreadyExists = QStringLiteral("File already exists,\nOverwrite ?");
const QString CannotHoldCharacters = QStringLiteral(
    "The text holds characters that windows-1252, the encoding the file was read with, cannot hold.\n"
    "Save the file as UTF-8 instead?");

// Shows the busy cursor while work that may take more than a moment runs.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

std::vector<std::string> toStd(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(std::size_t(list.size()));
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

} // namespace

TBatchFrm::TBatchFrm(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_files(new QStringListModel(this))
{
    setObjectName(QStringLiteral("BatchFrm"));
    setWindowTitle(QStringLiteral("Vellisk"));

    Pagine = named(new QTabWidget(this), "Pagine");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pagine);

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
    buildHelpPage();
    buildFileDialogs();
    SostituisciFrm = new TSostituisciFrm(this);
    setUpPageKeys();
    connectHandlers();

    Pagine->setCurrentWidget(Pag4);
    resize(sizeHint());
    Pagine->tabBar()->setFocus();
}

void TBatchFrm::buildStructurePage()
{
    Label1 = named(new QLabel(QStringLiteral("Head:"), Pag1), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Body:"), Pag1), "Label2");
    Label3 = named(new QLabel(QStringLiteral("Tail:"), Pag1), "Label3");
    txTesta = newTextArea("txTesta", Wrap::Off, Pag1);
    txCorpo = newTextArea("txCorpo", Wrap::Off, Pag1);
    txCoda = newTextArea("txCoda", Wrap::Off, Pag1);

    QVBoxLayout* page = pageLayout(Pag1, 0);
    const QList<std::tuple<QLabel*, QPlainTextEdit*, int>> parts
        = {{Label1, txTesta, 149}, {Label2, txCorpo, 210}, {Label3, txCoda, 149}};
    for (const auto& [label, area, height] : parts) {
        growFrom(area, {861, height});
        page->addWidget(label);
        page->addWidget(area, height);
        page->addSpacing(5);
    }
    QWidget::setTabOrder(txTesta, txCorpo);
    QWidget::setTabOrder(txCorpo, txCoda);
}

void TBatchFrm::buildOutputPage()
{
    Label5 = named(new QLabel(QStringLiteral("File Name:"), Pag3), "Label5");
    txBatch = named(new QLineEdit(Pag3), "txBatch");
    txBatch->setFixedSize(699, 24);
    btScr = named(new QPushButton(QStringLiteral("Browse..."), Pag3), "btScr");
    btScr->setFixedSize(96, 31);
    btScr->setAutoDefault(false);
    txEdit = newTextArea("txEdit", Wrap::Off, Pag3);
    txEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    growFrom(txEdit, {861, 484});
    const QSize buttonSize(112, 32);
    btCrea = pictureButton(QStyle::SP_FileIcon, QStringLiteral("Create File"), "btCrea", buttonSize, Pag3);
    btLoad
        = pictureButton(QStyle::SP_DialogOpenButton, QStringLiteral("Load File"), "btLoad", buttonSize, Pag3);
    btChange
        = pictureButton(QStyle::SP_BrowserReload, QStringLiteral("Replace"), "btChange", buttonSize, Pag3);
    btSave
        = pictureButton(QStyle::SP_DialogSaveButton, QStringLiteral("Save File"), "btSave", {111, 32}, Pag3);

    QVBoxLayout* page = pageLayout(Pag3, 6);
    page->addWidget(Label5);
    page->addLayout(rowAt({{2, txBatch}, {762, btScr}}));
    page->addSpacing(6);
    page->addLayout(rowAt({{2, btCrea}, {198, btLoad}, {394, btChange}, {591, btSave}}));
    page->addSpacing(6);
    page->addWidget(txEdit, 1);

    const QList<QWidget*> order = {txBatch, btScr, txEdit, btLoad, btChange, btCrea, btSave};
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TBatchFrm::buildHelpPage()
{
    Label6 = named(new QLabel(QStringLiteral("Vellisk HELP"), Pag4), "Label6");
    MemoHelp = newTextArea("MemoHelp", Wrap::On, Pag4);
    MemoHelp->setReadOnly(true);
    MemoHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(18);
    MemoHelp->setFont(courier);
    growFrom(MemoHelp, {847, 523});
    QFile help(QStringLiteral(":/help.txt"));
    if (help.open(QIODevice::ReadOnly))
        MemoHelp->setPlainText(QString::fromUtf8(help.readAll()));

    QVBoxLayout* page = pageLayout(Pag4, 30);
    page->setContentsMargins(10, 30, 8, 8);
    page->addLayout(rowAt({{386, Label6}}));
    page->addSpacing(2);
    page->addWidget(MemoHelp, 1);
}

void TBatchFrm::buildFileDialogs()
{
    elFileDlg = named(new QFileDialog(this, QStringLiteral("Select files to process:")), "elFileDlg");
    elFileDlg->setFileMode(QFileDialog::ExistingFiles);
    elFileDlg->setNameFilters({QStringLiteral("Mapinfo (*.tab)"), QStringLiteral("AutoCAD (*.dwg)"),
        QStringLiteral("All files (*)")});
    elFileDlg->setSizeGripEnabled(false);
    elFileDlg->setFixedSize(elFileDlg->sizeHint());

    dlgBatch = named(new QFileDialog(this, QStringLiteral("Select Script File:")), "dlgBatch");
    dlgBatch->setFileMode(QFileDialog::AnyFile);
    dlgBatch->setAcceptMode(QFileDialog::AcceptOpen);
    dlgBatch->setDefaultSuffix(QStringLiteral("wor"));
    dlgBatch->setNameFilters({QStringLiteral("Mapinfo (*.wor)"), QStringLiteral("Text (*.txt)"),
        QStringLiteral("Batch (*.bat)"), QStringLiteral("Script (*.scr)"), QStringLiteral("All files (*)")});
}

void TBatchFrm::setUpPageKeys()
{
    const auto turnPage = [this](int step) {
        Pagine->setCurrentIndex((Pagine->currentIndex() + step + Pagine->count()) % Pagine->count());
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    auto* previousAlt = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    for (QShortcut* shortcut : {next, previous, previousAlt})
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [turnPage] { turnPage(1); });
    connect(previous, &QShortcut::activated, this, [turnPage] { turnPage(-1); });
    connect(previousAlt, &QShortcut::activated, this, [turnPage] { turnPage(-1); });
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
    connect(elFile, &FileListView::filesDropped, this, &TBatchFrm::addFiles);
    connect(txEdit->document(), &QTextDocument::contentsChanged, this, &TBatchFrm::outputChanged);
}

bool TBatchFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == elFile && event->type() == QEvent::KeyPress)
        return elFileKeyDown(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void TBatchFrm::refuse(Dialogs::Box kind, const QString& text)
{
    m_dialogs.beep();
    m_dialogs.message(kind, text);
}

bool TBatchFrm::checkOutputName()
{
    if (!txBatch->text().isEmpty())
        return true;
    refuse(Dialogs::Box::Warning, SpecifyFilename);
    return false;
}

void TBatchFrm::btCreaClick()
{
    if (!checkOutputName())
        return;
    if (m_files->rowCount() == 0) {
        refuse(Dialogs::Box::Information, NoFilesSelected);
        return;
    }
    BusyCursor busy;
    const std::string script = engine::BuildScriptText(txBatch->text().toStdString(), toStd(files()),
        areaLines(*txTesta->document()), areaLines(*txCorpo->document()), areaLines(*txCoda->document()),
        "\n");
    txEdit->setPlainText(QString::fromUtf8(script.data(), qsizetype(script.size())));
    m_outputEncoding = scriptfile::Encoding::Utf8;
}

void TBatchFrm::btChangeClick()
{
    if (m_dialogs.runModal(*SostituisciFrm)) {
        BusyCursor busy;
        const std::size_t changed = replaceInArea(*txEdit, SostituisciFrm->txCerca->text().toStdString(),
            SostituisciFrm->txCambia->text().toStdString());
        m_dialogs.message(Dialogs::Box::Information, QStringLiteral("Replaced %1 items.").arg(changed));
    }
    txEdit->setFocus();
}

void TBatchFrm::btScrClick()
{
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*dlgBatch);
    if (!chosen || chosen->isEmpty())
        return; // the name typed so far stays
    txBatch->setText(QDir::toNativeSeparators(chosen->first()));
    dlgBatch->selectFile(chosen->first());
}

void TBatchFrm::btLoadClick()
{
    if (!checkOutputName())
        return;
    const QString path = txBatch->text();
    if (!scriptfile::isFile(path)) {
        refuse(Dialogs::Box::Warning, FileDoesNotExist);
        return;
    }
    BusyCursor busy;
    scriptfile::LoadResult result = scriptfile::load(path);
    if (!result.loaded) {
        m_dialogs.message(Dialogs::Box::Error, result.error);
        return;
    }
    txEdit->setPlainText(QString::fromUtf8(result.loaded->text));
    m_outputEncoding = result.loaded->encoding;
}

void TBatchFrm::btSaveClick()
{
    if (!checkOutputName())
        return;
    const QString path = txBatch->text();
    if (scriptfile::isFile(path)) {
        m_dialogs.beep();
        if (!m_dialogs.confirm(FileAlreadyExists))
            return;
    }
    const QString text = areaTextWithCrLf(*txEdit->document());
    scriptfile::Encoding encoding = m_outputEncoding;
    const std::optional<QByteArray> bytes = encodeForSave(text, encoding);
    if (!bytes)
        return;
    BusyCursor busy;
    const QString error = scriptfile::save(path, *bytes);
    if (!error.isEmpty()) {
        m_dialogs.message(Dialogs::Box::Error, error);
        return;
    }
    m_outputEncoding = encoding;
}

std::optional<QByteArray> TBatchFrm::encodeForSave(const QString& text, scriptfile::Encoding& encoding)
{
    const QByteArray utf8 = text.toUtf8();
    if (std::optional<QByteArray> bytes = scriptfile::encode(utf8, encoding))
        return bytes;
    // Never a "?" in place of a character: the user decides.
    if (!m_dialogs.confirm(CannotHoldCharacters))
        return std::nullopt;
    encoding = scriptfile::Encoding::Utf8;
    return scriptfile::encode(utf8, encoding);
}

void TBatchFrm::outputChanged()
{
    if (txEdit->document()->isEmpty())
        m_outputEncoding = scriptfile::Encoding::Utf8;
}
