#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The small Replace dialog: a search text and a replacement text, kept from one use to the next.
class TSostituisciFrm : public QDialog {
    Q_OBJECT

public:
    explicit TSostituisciFrm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* txCerca;
    QLineEdit* txCambia;
    QPushButton* btOk;
    QPushButton* btAnnulla;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
    QWidget* m_focusAtClose = nullptr; // given the focus again at the next opening
};
