// Recipes: "Save Recipe...", "Open Recipe..." and the examples, in a menu beside the page tabs, and the
// set-up they keep.

#include "Batch.h"

#include "AreaLimits.h"
#include "BackgroundWork.h"
#include "Dialogs.h"
#include "FileList.h"
#include "FileListView.h"
#include "FileNames.h"
#include "Named.h"
#include "Numbers.h"
#include "Recipe.h"
#include "TextArea.h"
#include "WildcardHighlighter.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringListModel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <tuple>

namespace {

const QString RecipeFilter = QStringLiteral("Vellisk recipes (*.vellisk)");
const QString AllFiles = QStringLiteral("All files (*)");
const QString ReplaceTyped = QStringLiteral(
    "The recipe replaces the head, body, tail and output name typed since a recipe was last saved or "
    "opened.\nOpen it?");
const QString ReplaceFiles
    = QStringLiteral("The recipe lists %1. Replace the %2 on the Files page with them?\n"
                     "(No keeps the list and opens the rest of the recipe.)");
const QString KeepFiles = QStringLiteral("Keep the %1 on the Files page in the recipe too?");
const QString OpenTheRecipe = QStringLiteral("open the recipe");
const QString SaveTheRecipe = QStringLiteral("save the recipe");

// The examples menu: ready recipes, one for each kind of program people write scripts for.
const struct {
    const char* text;
    const char* resource;
} Examples[] = {
    {"&MapInfo: TAB to MIF (workspace .wor)", ":/examples/mapinfo-tab2mif.vellisk"},
    {"&AutoCAD: DWG to DXF R12 (script .scr)", ":/examples/autocad-dwg2dxf.vellisk"},
    {"&bash: copy each file into a folder", ":/examples/bash-copy.vellisk"},
    {"&ogr2ogr: each file to a GeoPackage", ":/examples/ogr2ogr-gpkg.vellisk"},
    {"&ImageMagick: each image to PNG", ":/examples/imagemagick-png.vellisk"},
    {"&ffmpeg: each video to MP4", ":/examples/ffmpeg-mp4.vellisk"},
    {"&GNU parallel: one command a line", ":/examples/parallel-jobs.vellisk"},
};

QString countOfFiles(qsizetype count)
{
    return counted(count, QStringLiteral("file"), QStringLiteral("files"));
}

// Why the areas cannot take the recipe's lines, or nothing. A line longer than the output area takes would
// make no script it could show, and would hold the window for seconds each time it is painted.
QString refusalForAreas(const BatchSetup& recipe)
{
    const std::array<std::pair<const char*, const std::vector<std::string>*>, 3> areas
        = {{{"head", &recipe.head}, {"body", &recipe.body}, {"tail", &recipe.tail}}};
    for (const auto& [name, lines] : areas) {
        for (const std::string& line : *lines) {
            if (qsizetype(line.size()) > arealimits::LongestLine)
                return QStringLiteral("Its %1 holds a line of %2 bytes; the head, body and tail take lines of "
                                      "up to %3 bytes")
                    .arg(QLatin1StringView(name), withGroupSeparators(qint64(line.size())),
                        withGroupSeparators(arealimits::LongestLine));
        }
    }
    return {};
}

std::unique_ptr<QFileDialog> newRecipeDialog(QWidget* parent, const QString& title, const QString& shown)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setObjectName(QStringLiteral("dlgRecipe"));
    dialog->setNameFilters({RecipeFilter, AllFiles});
    dialog->setDefaultSuffix(QLatin1StringView(recipe::Extension));
    if (!shown.isEmpty())
        dialog->selectFile(shown);
    return dialog;
}

} // namespace

void TBatchFrm::buildRecipeMenu()
{
    btRecipe = named(new QPushButton(QStringLiteral("&Recipe"), Pagine), "btRecipe");
    mnRecipe = named(new QMenu(btRecipe), "mnRecipe");
    named(mnRecipe->addAction(QStringLiteral("&Open Recipe..."), this, &TBatchFrm::btOpenRecipeClick),
        "acOpenRecipe");
    named(mnRecipe->addAction(QStringLiteral("&Save Recipe..."), this, &TBatchFrm::btSaveRecipeClick),
        "acSaveRecipe");
    mnRecipe->addSeparator();
    mnExamples = named(mnRecipe->addMenu(QStringLiteral("&Examples")), "mnExamples");
    for (const auto& example : Examples) {
        const QString resource = QString::fromLatin1(example.resource);
        QAction* action = mnExamples->addAction(
            QString::fromUtf8(example.text), this, [this, resource] { openExample(resource); });
        action->setData(resource);
    }
    btRecipe->setMenu(mnRecipe);
    btRecipe->setFocusPolicy(Qt::StrongFocus);
    Pagine->setCornerWidget(btRecipe, Qt::TopRightCorner);
}

BatchSetup TBatchFrm::setup(WithFiles withFiles) const
{
    // The areas' lines are read again only after they changed: the preview asks at every keystroke.
    const std::array<const QPlainTextEdit*, 3> areas = {txTesta, txCorpo, txCoda};
    for (std::size_t area = 0; area < areas.size(); ++area) {
        if (m_areaStale[area])
            m_areaLines[area] = areaLines(*areas[area]->document());
        m_areaStale[area] = false;
    }
    BatchSetup made;
    made.head = m_areaLines[0];
    made.body = m_areaLines[1];
    made.tail = m_areaLines[2];
    made.outputName = txBatch->text();
    made.format = txEdit->format();
    made.names = engine::NameQuoting(cbNames->currentData().toInt());
    made.wildcards = engine::WildcardStyle(cbWildcards->currentData().toInt());
    if (withFiles == WithFiles::Yes)
        made.files = files();
    return made;
}

bool TBatchFrm::structureChangedSinceRecipe() const
{
    return !setup(WithFiles::No).sameStructure(m_recipeSetup.value_or(BatchSetup{}));
}

void TBatchFrm::btSaveRecipeClick()
{
    const qsizetype listed = m_files->rowCount();
    const bool withFiles = listed > 0 && m_dialogs.confirm(KeepFiles.arg(countOfFiles(listed)));
    const std::unique_ptr<QFileDialog> dialog
        = newRecipeDialog(this, QStringLiteral("Save Recipe"), m_recipeDialogName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*dialog);
    if (!chosen || chosen->isEmpty())
        return;
    const BatchSetup made = setup(withFiles ? WithFiles::Yes : WithFiles::No);
    scriptfile::SaveResult saved;
    bool finished = false;
    withFailuresShown(SaveTheRecipe, [&] {
        finished = runWithProgress(this, QStringLiteral("Saving the recipe..."), 0, [&](Progress& progress) {
            if (progress.passPointOfNoReturn())
                saved = recipe::save(chosen->first(), made);
        });
    });
    if (!finished)
        return;
    if (!saved.error.isEmpty()) {
        m_dialogs.message(Dialogs::Box::Error, saved.error);
        return;
    }
    m_recipeDialogName = chosen->first();
    m_recipeSetup = made;
    m_recipeSetup->files.reset();
    if (!saved.warning.isEmpty())
        m_dialogs.message(Dialogs::Box::Warning, saved.warning);
}

void TBatchFrm::btOpenRecipeClick()
{
    const std::unique_ptr<QFileDialog> dialog
        = newRecipeDialog(this, QStringLiteral("Open Recipe"), m_recipeDialogName);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const std::optional<QStringList> chosen = m_dialogs.chooseFiles(*dialog);
    if (!chosen || chosen->isEmpty())
        return;
    if (openRecipe(chosen->first()))
        m_recipeDialogName = chosen->first();
}

bool TBatchFrm::openRecipe(const QString& path)
{
    // A recipe may list a million files: it is read, and its files checked as Add Files checks them, off
    // the window's thread.
    bool opened = false;
    withFailuresShown(OpenTheRecipe, [&] {
        recipe::ReadResult read;
        LeftOut leftOut;
        const bool finished
            = runWithProgress(this, QStringLiteral("Opening the recipe..."), 0, [&](Progress& progress) {
                  read = recipe::load(path);
                  if (const QString refusal = read.recipe ? refusalForAreas(*read.recipe) : QString();
                      !refusal.isEmpty()) {
                      read = {std::nullopt, scriptfile::cannotOpenMessage(path, refusal)};
                  }
                  if (read.recipe && read.recipe->files && !progress.cancelled())
                      read.recipe->files = listableFiles(std::move(*read.recipe->files), leftOut);
              });
        if (!finished)
            return;
        if (read.recipe)
            opened = applyRecipe(std::move(*read.recipe), leftOut);
        else if (!read.error.isEmpty())
            m_dialogs.message(Dialogs::Box::Error, read.error);
    });
    return opened;
}

void TBatchFrm::openExample(const QString& resource)
{
    const recipe::ReadResult read = recipe::load(resource);
    if (read.recipe)
        applyRecipe(*read.recipe);
    else
        m_dialogs.message(Dialogs::Box::Error, read.error); // not in a program built whole
}

bool TBatchFrm::applyRecipe(BatchSetup recipe, LeftOut leftOut)
{
    // What the user typed: the structure and the output name.
    const auto sameTyping = [](const BatchSetup& one, const BatchSetup& other) {
        return one.sameStructure(other) && one.outputName == other.outputName;
    };
    const BatchSetup now = setup(WithFiles::No);
    const bool typed = !sameTyping(now, m_recipeSetup.value_or(BatchSetup{}));
    if (typed && !sameTyping(now, recipe) && !m_dialogs.confirm(ReplaceTyped))
        return false;
    const QStringList listed = files();
    const bool replaceList = recipe.files && *recipe.files != listed
        && (listed.isEmpty()
            || m_dialogs.confirm(ReplaceFiles.arg(countOfFiles(recipe.files->size()), countOfFiles(listed.size()))));
    if (recipe.files && !replaceList && *recipe.files != listed)
        leftOut = {}; // nothing of the recipe's list is taken

    // The areas first: a long structure may still be cancelled there, and then nothing has changed.
    if (!fillStructure(now, recipe))
        return false;
    if (replaceList)
        m_files->replaceAll(*recipe.files);
    if (txBatch->text() != recipe.outputName) {
        // As typed, so that Ctrl+Z in the field brings back the name before.
        txBatch->selectAll();
        txBatch->insert(recipe.outputName);
    }
    if (recipe.format.lineBreaks != txEdit->format().lineBreaks) {
        cbLineBreaks->setCurrentIndex(cbLineBreaks->findData(int(recipe.format.lineBreaks)));
        cbLineBreaksChange(); // as if chosen: the output area's text takes them too
    }
    txEdit->setFormat({recipe.format.encoding, txEdit->format().lineBreaks});
    cbNames->setCurrentIndex(cbNames->findData(int(recipe.names)));
    cbWildcards->setCurrentIndex(cbWildcards->findData(int(recipe.wildcards)));
    m_namesChosen = true; // a recipe keeps what it says
    recipe.files.reset();
    m_recipeSetup = std::move(recipe);
    Pagine->setCurrentWidget(Pag1);
    reportLeftOut(leftOut);
    return true;
}

bool TBatchFrm::fillStructure(const BatchSetup& now, const BatchSetup& recipe)
{
    // Each area that holds other lines than the recipe's is filled in turn, as one undo step.
    const std::array<std::tuple<QPlainTextEdit*, const std::vector<std::string>*, const std::vector<std::string>*>,
        3>
        areas = {{{txTesta, &now.head, &recipe.head}, {txCorpo, &now.body, &recipe.body},
            {txCoda, &now.tail, &recipe.tail}}};
    m_wildcards->expectLines(recipe.body.size());
    std::vector<AreaFill> fills;
    fills.reserve(areas.size());
    std::size_t totalLines = 0;
    for (const auto& [area, shown, wanted] : areas) {
        if (*shown != *wanted) {
            fills.emplace_back(*area, *wanted);
            totalLines += wanted->size();
        }
    }
    // Cancelled or failed (out of memory), every area goes back to what it was.
    auto takeBack = qScopeGuard([&fills] {
        for (auto fill = fills.rbegin(); fill != fills.rend(); ++fill)
            fill->takeBack();
    });
    std::size_t current = 0;
    std::size_t linesBefore = 0; // in the areas filled already
    const bool filled = fills.empty()
        || runStepsWithProgress(
            this, QStringLiteral("Putting the recipe into the areas..."), qint64(totalLines), [&](Progress& progress) {
                AreaFill& fill = fills[current];
                const bool areaDone = fill.step();
                progress.setDone(linesBefore + fill.linesDone());
                if (areaDone) {
                    linesBefore += fill.linesDone();
                    ++current;
                }
                return current == fills.size();
            });
    if (!filled)
        return false;
    takeBack.dismiss();
    // The areas hold the recipe's lines now: setup() need not read them back.
    m_areaLines = {recipe.head, recipe.body, recipe.tail};
    m_areaStale = {false, false, false};
    return true;
}
