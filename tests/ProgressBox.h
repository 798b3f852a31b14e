#pragma once

// Cancelling long work as a user does: Escape in the progress box once it shows.

#include "BackgroundWork.h"

#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <functional>

// Runs `action` with the progress box of `window` showing at once, and presses Escape in the box, which
// must be modal to the window, when it shows. Whether it showed.
inline bool pressEscapeInTheProgressBox(QWidget& window, const std::function<void()>& action)
{
    bool pressed = false;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, &window, [&] {
        auto* box = window.findChild<QProgressDialog*>("progress");
        if (!box || !box->isVisible() || pressed)
            return;
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QTest::keyClick(box, Qt::Key_Escape);
        pressed = true;
    });
    clicker.start(5);
    setProgressDelay(0);
    action();
    setProgressDelay(500);
    return pressed;
}
