#pragma once

// The window manager's request to close a window (its close box, Alt+F4) while a progress box is up. Qt
// drops such a request for a window that a modal box blocks; running work is exactly when the user may
// want to stop and leave, so on X11 the request is taken here and turned into the window's own close(),
// which stops the work first and then asks what a close asks.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class CloseRequests : public QAbstractNativeEventFilter {
public:
    // Watches `window`'s close requests, on X11 only; elsewhere it does nothing.
    explicit CloseRequests(QWidget* window);
    ~CloseRequests() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_window;
    std::uint32_t m_deleteWindow = 0; // the WM_DELETE_WINDOW atom; 0 when not on X11
};
