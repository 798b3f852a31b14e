#pragma once

// Dialogs for tests: answers are queued in advance, every box is recorded, and a question without an
// answer fails the test instead of blocking on a modal box.

#include "Dialogs.h"
#include "EnglishNumbers.h"

#include <QFileDialog>
#include <QList>
#include <QTest>

#include <functional>

class FakeDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "warning", "information", "error" or "confirm"
        QString title;
        QString text;
        bool beepFirst;
    };

    QList<Shown> shown;
    int beeps = 0;
    QList<bool> confirmAnswers;
    QList<Unsaved> saveAnswers;
    QList<std::optional<QStringList>> fileAnswers;
    QList<std::function<bool(QDialog&)>> modalAnswers;
    // What a file dialog looked like when it was run: it may be gone by the time the test looks.
    struct FileDialogSeen {
        QString name, title;
        QFileDialog::FileMode mode;
        QStringList filters;
        QString filter, suffix, directory;
        QStringList selected;
        bool fixedSize;
        bool dirsOnly;
    };
    QList<FileDialogSeen> fileDialogsRun;
    QString filterToPick; // the filter the user picks in every file dialog, if any

    void beep() override
    {
        ++beeps;
        m_beepPending = true;
    }

    void message(Box kind, const QString& text) override
    {
        static const char* const kinds[] = {"warning", "information", "error"};
        record(QString::fromLatin1(kinds[int(kind)]), boxTitle(kind),
            kind == Box::Error ? withFullStop(text) : text);
    }

    bool confirm(const QString& text) override
    {
        record(QStringLiteral("confirm"), QStringLiteral("Confirm"), text);
        if (confirmAnswers.isEmpty()) {
            QTest::qFail("unexpected question", __FILE__, __LINE__);
            return false;
        }
        return confirmAnswers.takeFirst();
    }

    Unsaved askToSave(const QString& text) override
    {
        record(QStringLiteral("save?"), QStringLiteral("Confirm"), text);
        if (saveAnswers.isEmpty()) {
            QTest::qFail("unexpected question", __FILE__, __LINE__);
            return Unsaved::Cancel;
        }
        return saveAnswers.takeFirst();
    }

    std::optional<QStringList> chooseFiles(QFileDialog& dialog) override
    {
        fileDialogsRun << FileDialogSeen{dialog.objectName(), dialog.windowTitle(), dialog.fileMode(),
            dialog.nameFilters(), dialog.selectedNameFilter(), dialog.defaultSuffix(),
            dialog.directory().absolutePath(), dialog.selectedFiles(),
            dialog.minimumSize() == dialog.maximumSize(), dialog.testOption(QFileDialog::ShowDirsOnly)};
        if (!filterToPick.isEmpty())
            dialog.selectNameFilter(filterToPick);
        if (fileAnswers.isEmpty()) {
            QTest::qFail("unexpected file dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        return fileAnswers.takeFirst();
    }

    bool runModal(QDialog& dialog) override
    {
        if (modalAnswers.isEmpty()) {
            QTest::qFail("unexpected dialog", __FILE__, __LINE__);
            return false;
        }
        return modalAnswers.takeFirst()(dialog);
    }

private:
    void record(const QString& kind, const QString& title, const QString& text)
    {
        shown << Shown{kind, title, text, m_beepPending};
        m_beepPending = false;
    }

    bool m_beepPending = false;
};
