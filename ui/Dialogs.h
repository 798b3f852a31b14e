#pragma once

// Everything a handler shows or asks outside its own window goes through here, so that tests can drive
// the real window with answers given in advance instead of modal boxes.

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

class Dialogs {
public:
    enum class Box {
        Warning, // "Warning", exclamation mark
        Information, // "Information"
        Error, // the program's name, stop icon; for failures of the system
    };

    // The answers to the question asked before unsaved work would be lost.
    enum class Unsaved { Save, Discard, Cancel };

    virtual ~Dialogs() = default;

    virtual void beep() = 0;
    // A box with one OK button.
    virtual void message(Box kind, const QString& text) = 0;
    // A "Confirm" box with "&Yes" and "&No": true only for Yes (Enter); Esc and the close box say No.
    virtual bool confirm(const QString& text) = 0;
    // A "Confirm" box with "Save", "Discard" and "Cancel": Enter saves, Esc and the close box cancel.
    virtual Unsaved askToSave(const QString& text) = 0;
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
