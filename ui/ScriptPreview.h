#pragma once

// The Structure page's preview: the lines Create File writes for one file (the one selected on the Files
// page, else the first), the parts of its name that the wildcards stand for, and how large the whole
// script will be. It follows the areas, the output name and the choices as the user types; what it needs
// of the file list is summed on a worker thread when the list changes, so a keystroke never waits on it.

#include "Preview.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class BackgroundJob;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QStringListModel;

class ScriptPreview : public QWidget {
    Q_OBJECT

public:
    // Where the preview takes the set-up from, and the controls whose changes it follows.
    struct Sources {
        std::function<BatchSetup()> setup;
        QPlainTextEdit* head = nullptr;
        QPlainTextEdit* body = nullptr;
        QPlainTextEdit* tail = nullptr;
        QLineEdit* outputName = nullptr;
        QComboBox* lineBreaks = nullptr; // item data: int(scriptfile::LineBreaks)
        QComboBox* names = nullptr; // item data: int(engine::NameQuoting); none: as they are
        QComboBox* wildcards = nullptr; // item data: int(engine::WildcardStyle); none: % $ !
        QListView* fileList = nullptr; // its selection picks the file
        QStringListModel* files = nullptr;
    };

    // Beyond this many lines the preview shows the first ones and says so.
    static constexpr int MostLines = 1000;
    // A head and body longer than this are measured on a worker, so that a keystroke does not wait for it.
    static constexpr std::size_t MeasureAtOnceLines = 20'000;

    explicit ScriptPreview(QWidget* parent = nullptr);
    ~ScriptPreview() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void follow(const Sources& sources);

    // The update that is otherwise made at the next turn of the event loop, made now.
    void updateNow();
    // Whether the file list's sums or the structure's measures are still being taken (the count waits for
    // them).
    bool counting() const;

    QLabel* lbPreview; // "Preview:", the buddy of txPreview
    QLabel* lbPreviewFile; // the file and its name parts
    QPlainTextEdit* txPreview;
    QLabel* lbPreviewCount; // files x body lines = lines, and bytes

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleUpdate();
    void pickFile();
    void countFiles();
    // Ends the count under way, if any, and waits for its thread.
    void stopCounting();
    void filesCounted(const preview::ListSizes& sizes);
    BatchSetup setup();
    void showFile(engine::WildcardStyle style);
    // Shows the lines for the file and gives how many there are.
    std::size_t showLines(const BatchSetup& setup);
    // Takes the set-up, which may go on to a worker to be measured.
    void showFigures(BatchSetup&& setup, std::size_t previewLines);
    void structureChanged();
    // What each file adds to the script for the set-up shown, when known: a short structure is measured at
    // once, a long one by measureRates() on a worker.
    std::optional<preview::BodyRates> knownRates(const BatchSetup& setup);
    void measureRates(BatchSetup&& setup);

    Sources m_sources;
    QString m_file; // null when the list is empty
    bool m_fileSelected = false;
    preview::ListSizes m_sizes;
    QPointer<BackgroundJob> m_counting;
    bool m_summing = false; // until the latest sums are in
    std::optional<preview::BodyRates> m_rates;
    bool m_ratesStale = true; // the structure changed since they were measured
    QPointer<BackgroundJob> m_measuring;
    bool m_updatePending = false;
};

// The Structure page's split: the areas above, the preview below. The preview asks for no room of its own,
// so the window starts at the size it had without it; when first shown it takes `previewShare` of the
// page's height, and it is the first to give way on a small window.
class StructureSplitter : public QSplitter {
public:
    StructureSplitter(QWidget* areas, ScriptPreview* preview, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr double PreviewShare = 0.3;
    bool m_shown = false;
};
