#pragma once

#include "Dialogs.h"
#include "ScriptFile.h"

#include <QWidget>

#include <optional>

class FileGatherer;
class FileListView;
struct LeftOut;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;
class QTabWidget;
class TSostituisciFrm;

// The main window: the file list, the head, body and tail, the output name and the output area, on four
// pages. All of the program's state lives in these controls.
class TBatchFrm : public QWidget {
    Q_OBJECT

public:
    explicit TBatchFrm(Dialogs& dialogs, QWidget* parent = nullptr);

    QStringList files() const;
    void addFiles(const QStringList& files);
    // The filter chosen in the Add Files dialog, which Add Folder and dropped folders use too.
    QString addFilesFilter() const;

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

    QLineEdit* txBatch;
    QPushButton* btScr;
    QPlainTextEdit* txEdit;
    QPushButton* btLoad;
    QPushButton* btChange;
    QPushButton* btCrea;
    QPushButton* btSave;

    QPlainTextEdit* MemoHelp;

    QFileDialog* elFileDlg;
    QFileDialog* dlgBatch;
    TSostituisciFrm* SostituisciFrm;

public slots:
    void btAggiungiClick();
    void btAddFolderClick();
    void btDelAllClick();
    void btCreaClick();
    void btChangeClick();
    void btScrClick();
    void btLoadClick();
    void btSaveClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool elFileKeyDown(QKeyEvent* event);
    void pasteFiles();
    // Adds the files below `folders` in the background; `leftOut` is what was left out on the way.
    void addFolders(const QStringList& folders, LeftOut leftOut);
    void filesGathered(const QStringList& files, const LeftOut& leftOut);
    void reportLeftOut(const LeftOut& leftOut);

    void buildFilesPage();
    void buildStructurePage();
    void buildOutputPage();
    void buildHelpPage();
    void buildFileDialogs();
    void setUpPageKeys();
    void connectHandlers();

    // A refusal: the beep, then the box.
    void refuse(Dialogs::Box kind, const QString& text);
    // Refuses with a beep and a warning when there is no output name.
    bool checkOutputName();
    // The text as the bytes of a file in `encoding`; asks before it changes the encoding to UTF-8, and
    // gives nothing when the user says No.
    std::optional<QByteArray> encodeForSave(const QString& text, scriptfile::Encoding& encoding);
    void outputChanged();

    Dialogs& m_dialogs;
    QStringListModel* m_files;
    FileGatherer* m_gatherer;
    QString m_lastFolder; // where the Add Folder dialog opens
    // How the output area's text was read, and so how it is written.
    scriptfile::Encoding m_outputEncoding = scriptfile::Encoding::Utf8;
};
