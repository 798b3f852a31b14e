#pragma once

// What the program's work tells the user or asks of them, wherever it runs: boxes over the window, lines on
// standard error for `vellisk make`, answers given in advance in the tests.

#include <QString>

class Questions {
public:
    enum class Box {
        Warning, // "Warning", exclamation mark
        Information, // "Information"
        Error, // the program's name, stop icon; for failures of the system
    };

    // The answers to the question asked before unsaved work would be lost.
    enum class Unsaved { Save, Discard, Cancel };

    virtual ~Questions() = default;

    virtual void beep() = 0;
    // A box with one OK button.
    virtual void message(Box kind, const QString& text) = 0;
    // A "Confirm" box with "&Yes" and "&No": true only for Yes (Enter); Esc and the close box say No.
    virtual bool confirm(const QString& text) = 0;
    // A "Confirm" box with "Save", "Discard" and "Cancel": Enter saves, Esc and the close box cancel.
    virtual Unsaved askToSave(const QString& text) = 0;
};

// A refusal: the beep, then a box of that kind.
struct Refusal {
    Questions::Box kind;
    QString text;
};

inline void refuse(Questions& questions, const Refusal& refusal)
{
    questions.beep();
    questions.message(refusal.kind, refusal.text);
}
