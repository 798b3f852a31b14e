#pragma once

// The find bar under the output area, as editors have it: a text to find, forward or back, with or
// without regard to case, as a whole word or as a regular expression. "not found" shows in the bar.

#include <QWidget>

class OutputArea;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(OutputArea* area, QWidget* parent = nullptr);

    // Shows the bar with the focus in its field, the text selected; a selection within one line of the
    // area becomes the text to find.
    void open();
    // Hides the bar and gives the focus back to the area.
    void close();

    // Finds the text from the selection on, forward or back, going round the end; selects what it found
    // and shows it. False, with "not found" in the bar, when the text is nowhere (or no text is given), or
    // when another search started while this one ran.
    bool find(bool forward);

    QLabel* lbFind;
    QLineEdit* txFind;
    QPushButton* btFindPrevious;
    QPushButton* btFindNext;
    QCheckBox* ckMatchCase;
    QCheckBox* ckWholeWord;
    QCheckBox* ckRegex;
    QLabel* lbFindResult;
    QToolButton* btFindClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr qint64 Cancelled = -2;
    // Where the text is found, or -1, or Cancelled when a new search took over.
    qint64 search(const QByteArray& text, bool forward);

    OutputArea* m_area;
    quint64 m_searchNumber = 0; // of the newest search
};
