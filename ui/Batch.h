#pragma once

#include "BatchSetup.h"
#include "Dialogs.h"
#include "FileNames.h"
#include "OutputArea.h"
#include "ScriptFile.h"
#include "StartedLoad.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileGatherer;
class FileList;
class FileListView;
class FindBar;
class QComboBox;
class QFileDialog;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStringListModel;
class ScriptPreview;
class QTabWidget;
class TSostituisciFrm;
class WildcardHighlighter;

// The main window: the file list, the head, body and tail, the output name and the output area, on four
// pages. They show a batch's set-up (see setup()) and the script the output area holds.
class TBatchFrm : public QWidget {
    Q_OBJECT

public:
    explicit TBatchFrm(Dialogs& dialogs, QWidget* parent = nullptr);

    QStringList files() const;
    void addFiles(const QStringList& files);
    // The filter chosen in the Add Files dialog, which Add Folder and dropped folders use too.
    QString addFilesFilter() const;
    // Shows the Output page and loads the script file at `path` into the output area, as Load File does
    // with that name typed, refusals and their boxes included.
    // `started`, if given, is the same Load begun before the window was built.
    void openScript(const QString& path, std::unique_ptr<StartedLoad> started = nullptr);

    // Opens a recipe file as "Open Recipe..." does once the file is chosen; false when it was refused or
    // the user said No.
    bool openRecipe(const QString& path);
    // Whether the head, body or tail changed since a recipe was last saved or opened (with no recipe
    // yet: whether any of them holds text).
    bool structureChangedSinceRecipe() const;

    // The set-up the window shows, with the file list or without it: the one place its state is read from
    // the controls.
    enum class WithFiles { No, Yes };
    BatchSetup setup(WithFiles withFiles) const;

    // The script the output area shows, its format and whether it is saved.
    ScriptDocument& document() { return *m_document; }

    QTabWidget* Pagine;
    QWidget* Pag1; // Structure
    QWidget* Pag2; // Files
    QWidget* Pag3; // Output
    QWidget* Pag4; // Help

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;

    FileListView* elFile;
    QPushButton* btAggiungi;
    QPushButton* btAddFolder;
    QPushButton* btDelAll;

    QPlainTextEdit* txTesta;
    QPlainTextEdit* txCorpo;
    QPlainTextEdit* txCoda;
    QLabel* Label9; // "Names in the body:"
    QComboBox* cbNames;
    QLabel* Label10; // "Wildcards:"
    QComboBox* cbWildcards;

    QLineEdit* txBatch;
    QPushButton* btScr;
    OutputArea* txEdit;
    QPushButton* btLoad;
    QPushButton* btChange;
    QPushButton* btCrea;
    QPushButton* btSave;
    FindBar* findBar; // under the output area, shown by Ctrl+F

    QLabel* Label7; // "Line breaks:"
    QComboBox* cbLineBreaks;
    QLabel* Label8; // "Encoding:"
    QComboBox* cbEncoding;

    QPlainTextEdit* MemoHelp;

    // What the last action did, at the bottom of the window; how many files are listed, on the Files page.
    QLabel* lbStatus;
    QLabel* lbFileCount;

    // Recipes, in a menu beside the page tabs, and the Structure page's preview below the areas.
    QPushButton* btRecipe;
    QMenu* mnRecipe;
    QMenu* mnExamples;
    QSplitter* spStructure;
    ScriptPreview* pvScript;

    TSostituisciFrm* SostituisciFrm;

    // The Add Files dialog, made for each use like the script-file dialog below; it opens on the first
    // file last chosen in it, with the filter last picked.
    std::unique_ptr<QFileDialog> newAddFilesDialog();
    // The script-file dialog, made for each use so that nothing keeps watching folders once it closes.
    // It opens on the name in the field, or else on the one last chosen in it.
    std::unique_ptr<QFileDialog> newScriptDialog();

public slots:
    void btAggiungiClick();
    void btAddFolderClick();
    void btDelAllClick();
    void btCreaClick();
    void btChangeClick();
    bool btScrClick(); // whether a name was chosen
    void btLoadClick();
    void btSaveClick();
    void cbLineBreaksChange();
    void cbEncodingChange();
    void btOpenRecipeClick();
    void btSaveRecipeClick();
    // Asks for a line number and puts the caret of the output area at the start of that line.
    void goToLine();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks before work that was never saved is lost; running work is stopped first.
    void closeEvent(QCloseEvent* event) override;

private:
    // Whether the window may close: nothing unsaved, or the user saved it or let it go.
    bool mayClose();
    // Runs an action whose work may fail (no memory, no thread to run on): the failure is shown in a box,
    // and the area, its undo history and the file on disk stay as they were. `doing` as in "load the file".
    void withFailuresShown(const QString& doing, const std::function<void()>& action);
    void createScript();
    void loadScript(StartedLoad* started);
    void saveScript();
    void changeLineBreaks();

    bool elFileKeyDown(QKeyEvent* event);
    void pasteFiles();
    // Adds the files below `folders` in the background; `leftOut` is what was left out on the way.
    void addFolders(const QStringList& folders, LeftOut leftOut);
    void filesGathered(const QStringList& files, const LeftOut& leftOut);
    void addDroppedFiles(const QStringList& files);
    void reportLeftOut(const LeftOut& leftOut);

    void buildFilesPage();
    void buildStructurePage();
    void buildOutputPage();
    QHBoxLayout* buildTextFormatRow();
    QHBoxLayout* buildNamesRow();
    // A new set-up takes the names choice its output name calls for, until one is made.
    void followOutputNameInNames();
    void buildHelpPage();
    void buildStatusLine();
    // The title names the script last loaded or saved, with the mark of unsaved text.
    void showTitle();
    void showFileCount();
    // Finds the find bar's text again (F3, Shift+F3); with no text yet, opens the bar.
    void findAgain(bool forward);
    void buildRecipeMenu();
    void buildPreview(QWidget* areas);
    void followInPreview();
    void setUpPageKeys();
    void connectHandlers();

    // A refusal: the beep, then the box.
    void refuse(Dialogs::Box kind, const QString& text);
    // Refuses with a beep and a warning when there is no output name.
    bool checkOutputName();
    // Refuses, with the error box, a text larger than the output area holds or with a line longer than
    // it takes; `file` names the file it was read from, if any.
    bool fitsOutputArea(qint64 size, qint64 longestLine, const QString& file = {});
    void replaceInOutput(const std::string& search, const std::string& replacement);
    // The two choices under the output area show the format of the text it shows.
    void showFormatOfOutput();
    // Puts a whole new text in the output area (Create File, Load File, a change of line breaks).
    bool setOutput(OutputArea::NewText&& text, TextFormat format);

    // Puts a recipe into the window, asking first where it would replace what the user typed.
    // `leftOut` is what was left out of its files already, for the same box.
    bool applyRecipe(BatchSetup recipe, LeftOut leftOut = {});
    // Puts the recipe's head, body and tail in place of `now`'s, with progress and Cancel when they are
    // long; false when the user cancelled, and the areas are then as they were.
    bool fillStructure(const BatchSetup& now, const BatchSetup& recipe);
    void openExample(const QString& resource);

    Dialogs& m_dialogs;
    std::unique_ptr<ScriptDocument> m_document;
    QString m_scriptDialogName; // chosen in the script-file dialog with OK, and its filter
    QString m_scriptDialogFilter;
    FileList* m_files;
    FileGatherer* m_gatherer;
    QString m_lastFolder; // where the Add Folder dialog opens
    QString m_addFilesName; // the first file last chosen in the Add Files dialog, and its filter
    QString m_addFilesFilter;
    // What was last saved or opened as a recipe; none yet: an empty set-up stands for it.
    std::optional<BatchSetup> m_recipeSetup;
    // The lines of the head, body and tail as setup() last read them, and whether each changed since.
    mutable std::array<std::vector<std::string>, 3> m_areaLines;
    mutable std::array<bool, 3> m_areaStale{true, true, true};
    WildcardHighlighter* m_wildcards;
    // Whether the names choice was made by the user or a recipe; until then it follows the output name.
    bool m_namesChosen = false;
    QString m_recipeDialogName; // the recipe last chosen in the recipe dialog
};
