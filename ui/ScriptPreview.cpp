/*
 * Shows the start of the script the current set-up would make for one listed file, with the parts
 * of that file's name and the script's size. follow() ties the sources' change signals to
 * scheduleUpdate(), which gathers them into one updateNow() pass; that pass reads the set-up and
 * fills the file's label, the lines and the figures. File sizes are summed, and long structures
 * measured, in background jobs whose ends schedule another pass. m_summing, m_measuring and
 * m_ratesStale decide which figures can be shown meanwhile. The splitter gives the preview its
 * share of the height when first shown.
 */
#include "ScriptPreview.h"

#include "BackgroundWork.h"
#include "BatchLayout.h"
#include "Named.h"
#include "Numbers.h"
#include "ScriptFile.h"
#include "TextArea.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextDocument>
#include <QTimer>

namespace {

// 1 -> "1 file", 1000000 -> "1,000,000 files"
QString countedOf(std::size_t count, const char* one, const char* many)
{
    return ::counted(qint64(count), QLatin1StringView(one), QLatin1StringView(many));
}

QString quoted(const std::string& text)
{
    return u'"' + QString::fromStdString(text) + u'"';
}

} // namespace

ScriptPreview::ScriptPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptPreview"));
    lbPreview = named(new QLabel(QStringLiteral("Pre&view:"), this), "lbPreview");
    lbPreviewFile = named(new QLabel(this), "lbPreviewFile");
    txPreview = newTextArea("txPreview", Wrap::Off, this);
    txPreview->setReadOnly(true);
    // Set after setReadOnly(), which puts interaction flags of its own in place.
    txPreview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txPreview->setMinimumHeight(48);
    lbPreviewCount = named(new QLabel(this), "lbPreviewCount");
    labelFor(lbPreview, txPreview);
    // Long names must not make the window wider: the labels are cut, and their tool tips say it all.
    for (QLabel* label : {lbPreviewFile, lbPreviewCount}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Automatic detection would take a file name holding HTML tags for rich text.
        label->setTextFormat(Qt::PlainText);
    }

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(lbPreview);
    top->addWidget(lbPreviewFile, 1);
    auto* layout = new QVBoxLayout(this);
    // By default the layout would set its own minimum size on the widget, and the zero height of
    // minimumSizeHint() would have no effect.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(2, 4, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(txPreview, 1);
    layout->addWidget(lbPreviewCount);
}

// The zero height, here and in minimumSizeHint(), lets the splitter make the preview lower than
// its parts need; resizeEvent() then hides what does not fit.
QSize ScriptPreview::sizeHint() const
{
    return {QWidget::sizeHint().width(), 0};
}

QSize ScriptPreview::minimumSizeHint() const
{
    return {QWidget::minimumSizeHint().width(), 0};
}

// Squeezed below what its parts need, the preview keeps only its top row (the label and the file), rather
// than show its parts on top of each other.
void ScriptPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // None of these heights depends on whether the parts are visible, so hiding them does not move
    // the limit. With both labels 16 high it is 16 + 48 + 16 + 8 = 88: at 87 the area and the
    // count go.
    const int needed = lbPreview->sizeHint().height() + txPreview->minimumHeight()
        + lbPreviewCount->sizeHint().height() + 8;
    txPreview->setVisible(height() >= needed);
    lbPreviewCount->setVisible(height() >= needed);
}

// The summing job has to end while the members its answer writes to still exist.
ScriptPreview::~ScriptPreview()
{
    stopCounting();
}

// The sources are kept as pointers and read again at each update, so they must outlive the
// updates.
void ScriptPreview::follow(const Sources& sources)
{
    m_sources = sources;
    for (QPlainTextEdit* area : {sources.head, sources.body, sources.tail})
        connect(area->document(), &QTextDocument::contentsChanged, this, &ScriptPreview::structureChanged);
    connect(sources.outputName, &QLineEdit::textChanged, this, &ScriptPreview::structureChanged);
    connect(sources.lineBreaks, &QComboBox::currentIndexChanged, this, &ScriptPreview::structureChanged);
    // These two choices may be null; the other sources are used without a check.
    for (QComboBox* choice : {sources.names, sources.wildcards})
        if (choice)
            connect(choice, &QComboBox::currentIndexChanged, this, &ScriptPreview::structureChanged);

    // The list's order and selection pick the file; what the list holds changes the count too.
    const auto picked = [this] {
        pickFile();
        scheduleUpdate();
    };
    const auto listed = [this, picked] {
        countFiles();
        picked();
    };
    QStringListModel* files = sources.files;
    connect(files, &QAbstractItemModel::rowsInserted, this, listed);
    connect(files, &QAbstractItemModel::rowsRemoved, this, listed);
    connect(files, &QAbstractItemModel::modelReset, this, listed);
    connect(files, &QAbstractItemModel::dataChanged, this, listed);
    connect(files, &QAbstractItemModel::layoutChanged, this, picked);
    connect(files, &QAbstractItemModel::rowsMoved, this, picked);
    // A view gets a new selection model whenever its model is set, so the list must have its model
    // before this call; a later setModel() would leave these connections on the old one.
    QItemSelectionModel* selection = sources.fileList->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, picked);
    connect(selection, &QItemSelectionModel::currentChanged, this, picked);
    // Goes before updateNow() because it sets m_summing: the first figures then say that the bytes
    // are being counted, not that they are uncounted.
    countFiles();
    pickFile();
    updateNow();
}

void ScriptPreview::structureChanged()
{
    m_ratesStale = true;
    scheduleUpdate();
}

// Keystrokes that come together make one update.
void ScriptPreview::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    // A zero timer fires once control is back in the event loop, so a change that sends several
    // signals is shown once, after the last of them.
    QTimer::singleShot(0, this, &ScriptPreview::updateNow);
}

// The current row when it is selected, else the first selected one, else the first row: each known
// without going through the selection, which may hold a million rows.
void ScriptPreview::pickFile()
{
    const QItemSelectionModel* selection = m_sources.fileList->selectionModel();
    const QModelIndex current = selection->currentIndex();
    int row = 0;
    m_fileSelected = true;
    if (current.isValid() && selection->isSelected(current))
        row = current.row();
    else if (!selection->selection().isEmpty())
        row = selection->selection().first().top();
    else
        m_fileSelected = false;
    const QStringListModel* files = m_sources.files;
    // In an empty list row 0 is already past the end, and m_file becomes a null string, which
    // showFile() takes for no file.
    m_file = row < files->rowCount() ? files->index(row).data().toString() : QString();
}

void ScriptPreview::countFiles()
{
    // Otherwise the old job's end could store the sizes of the former list and clear m_summing
    // while the new job still runs.
    stopCounting();
    m_summing = true;
    // Sums that failed (out of memory, no thread to be had) come back empty, and the count then shows
    // files and lines without bytes.
    const auto sizes = std::make_shared<preview::ListSizes>();
    // The names are taken from the model here, on the window's thread, so the job never touches
    // the model. Both functions share `sizes`, which keeps the result alive until the end is
    // answered.
    m_counting = runInBackground(
        this,
        [sizes, files = m_sources.files->stringList()](
            Progress& progress) { *sizes = preview::listSizesOf(files, &progress.cancelFlag()); },
        [this, sizes](const BackgroundJob::End& end) { filesCounted(end.failure ? preview::ListSizes{} : *sizes); });
}

void ScriptPreview::stopCounting()
{
    delete m_counting; // asks it to stop and waits for it; its end is not answered
}

void ScriptPreview::filesCounted(const preview::ListSizes& sizes)
{
    m_summing = false;
    m_sizes = sizes;
    scheduleUpdate();
}

bool ScriptPreview::counting() const
{
    return m_summing || m_measuring;
}

BatchSetup ScriptPreview::setup()
{
    return m_sources.setup();
}

void ScriptPreview::updateNow()
{
    // Cleared first, so that a change signalled during this pass can schedule the next one.
    m_updatePending = false;
    BatchSetup made = setup();
    showFile(made.wildcards);
    const std::size_t previewLines = showLines(made);
    // Takes the set-up over, so it comes after the two parts that only read it.
    showFigures(std::move(made), previewLines);
}

void ScriptPreview::showFile(engine::WildcardStyle style)
{
    QString text;
    if (m_file.isNull()) {
        text = QStringLiteral("no file listed yet: the body waits for files");
    } else if (style == engine::WildcardStyle::Braces) {
        // Each placeholder's value, as Create File puts it in.
        const std::vector<std::string> placeholders = {"{}", "{/}", "{//}", "{/.}", "{+.}"};
        engine::BodyOptions options;
        options.wildcards = style;
        // The placeholders themselves serve as the body, run for this one file, so line i of the
        // result is the value of placeholder i.
        const std::vector<std::string> values
            = engine::BuildScript({}, {m_file.toStdString()}, {}, placeholders, {}, options);
        text = QStringLiteral("%1 %2").arg(
            m_fileSelected ? QStringLiteral("selected file") : QStringLiteral("first file"), m_file);
        for (std::size_t i = 1; i < placeholders.size() && i < values.size(); ++i)
            text += QStringLiteral("   %1 = %2").arg(QString::fromStdString(placeholders[i]), quoted(values[i]));
    } else {
        const engine::FileNameParts parts = engine::SplitFileName(m_file.toStdString());
        // A single arg() call fills all markers in one pass, so a file named a%1.tab is shown as
        // it is.
        text
            = QStringLiteral("%1 %2   %3 = %4   $ = %5   ! = %6")
                  .arg(m_fileSelected ? QStringLiteral("selected file") : QStringLiteral("first file"),
                      m_file, QStringLiteral("%"), quoted(parts.Path), quoted(parts.Name), quoted(parts.Ext));
    }
    lbPreviewFile->setText(text);
    lbPreviewFile->setToolTip(text);
}

std::size_t ScriptPreview::showLines(const BatchSetup& setup)
{
    const preview::ScriptStart start = preview::linesFor(setup, m_file, MostLines);
    QString text;
    for (std::size_t i = 0; i < start.lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += QString::fromStdString(start.lines[i]);
    }
    // Setting the same text again would lose the user's selection for nothing.
    if (text != txPreview->toPlainText()) {
        // Where the user scrolled to stays in view as the lines change.
        QScrollBar* down = txPreview->verticalScrollBar();
        QScrollBar* across = txPreview->horizontalScrollBar();
        const int top = down->value(), left = across->value();
        txPreview->setPlainText(text);
        // setValue() stays within the bar's range: scrolled to 40 before, a text whose range ends
        // at 25 is shown at 25.
        down->setValue(top);
        across->setValue(left);
    }
    return start.total;
}

void ScriptPreview::showFigures(BatchSetup&& setup, std::size_t previewLines)
{
    const std::size_t files = std::size_t(m_sources.files->rowCount());
    // The sum holds only for as many files as are listed now.
    const bool counted = !m_summing && m_sizes.files == files;
    preview::ListSizes sizes = m_sizes;
    sizes.files = files; // lines are known at once; bytes once the list is counted
    const std::optional<preview::BodyRates> rates = knownRates(setup);
    // Without rates the figures still serve for their line counts; their bytes are not shown then.
    const preview::Figures figures = preview::figuresOf(setup, rates.value_or(preview::BodyRates{}), sizes);
    // Comes after figuresOf(), since it moves the set-up away, and before the text, which reads
    // m_measuring. While one measurement runs no second is started; its end schedules the pass
    // that does so.
    if (m_ratesStale && !m_measuring)
        measureRates(std::move(setup));
    QString text = QStringLiteral("%1 × %2 = %3; the script: %4, ")
                       .arg(countedOf(figures.files, "file", "files"),
                           countedOf(figures.bodyLines, "body line", "body lines"),
                           countedOf(figures.files * figures.bodyLines, "line", "lines"),
                           countedOf(figures.lines, "line", "lines"));
    // Bytes need both the sum and the rates: with the sum done and the rates still being measured,
    // the text says the bytes are being counted.
    text += counted && rates ? QStringLiteral("about %1").arg(QLocale().formattedDataSize(qint64(figures.bytes)))
        : m_summing || m_measuring ? QStringLiteral("counting the bytes...")
                                   : QStringLiteral("bytes not counted");
    if (previewLines > std::size_t(MostLines))
        text += QStringLiteral(" (the preview shows the first %1)").arg(withGroupSeparators(MostLines));
    lbPreviewCount->setText(text);
    lbPreviewCount->setToolTip(text);
}

std::optional<preview::BodyRates> ScriptPreview::knownRates(const BatchSetup& setup)
{
    if (m_measuring)
        return std::nullopt; // its end brings another update
    // A short structure is measured here on the window's thread. A longer one stays stale, which
    // makes showFigures() start a job.
    if (m_ratesStale && setup.head.size() + setup.body.size() <= MeasureAtOnceLines) {
        m_rates = preview::bodyRatesOf(setup);
        m_ratesStale = false;
    }
    return m_ratesStale ? std::nullopt : m_rates;
}

void ScriptPreview::measureRates(BatchSetup&& setup)
{
    // Cleared before the job starts, so that structureChanged() can set it again meanwhile and the
    // end can tell that its result is outdated. After a failure it stays cleared: the rates remain
    // empty until the structure next changes.
    m_ratesStale = false;
    m_rates.reset();
    const auto rates = std::make_shared<preview::BodyRates>();
    m_measuring = runInBackground(
        this, [rates, setup = std::move(setup)](Progress&) { *rates = preview::bodyRatesOf(setup); },
        [this, rates](const BackgroundJob::End& end) {
            // Must be null before the next pass, as knownRates() gives nothing while it is set.
            m_measuring = nullptr;
            // A structure that changed while it was measured is measured again.
            if (!end.failure && !m_ratesStale)
                m_rates = *rates;
            scheduleUpdate();
        });
}

StructureSplitter::StructureSplitter(QWidget* areas, ScriptPreview* preview, QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
{
    addWidget(areas);
    addWidget(preview);
    // Only the preview can be dragged shut, and extra height goes to the areas, which have stretch
    // 1 against 0.
    setCollapsible(0, false);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
}

void StructureSplitter::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    // Later shows keep the division the user has made.
    if (m_shown)
        return;
    m_shown = true;
    const int total = height() - handleWidth();
    // The areas get the remainder, so rounding loses no pixel: were the share 0.25, a total of 401
    // would give 301 and 100.
    const int preview = int(total * PreviewShare);
    setSizes({total - preview, preview});
}
