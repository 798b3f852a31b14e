#pragma once

// Everything a handler shows or asks outside its own window goes through here, so that tests can drive
// the real window with answers given in advance instead of modal boxes.

#include "Questions.h"

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

// The window's questions, and the dialogs it runs.
class Dialogs : public Questions {
public:
    // Runs a file dialog; the chosen files, or nothing when it was cancelled.
    virtual std::optional<QStringList> chooseFiles(QFileDialog& dialog) = 0;
    // Runs a dialog of the program's own; true when it was accepted.
    virtual bool runModal(QDialog& dialog) = 0;
};

// The title a box of that kind carries.
QString boxTitle(Dialogs::Box kind);
// An error message as the error box shows it: a full stop is added unless the text ends in one (or in
// a character that sorts before it).
QString withFullStop(const QString& message);

// The real boxes and dialogs.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) { }
    void setParent(QWidget* parent) { m_parent = parent; }

    void beep() override;
    void message(Box kind, const QString& text) override;
    bool confirm(const QString& text) override;
    Unsaved askToSave(const QString& text) override;
    std::optional<QStringList> chooseFiles(QFileDialog& dialog) override;
    bool runModal(QDialog& dialog) override;

private:
    QWidget* m_parent;
};
