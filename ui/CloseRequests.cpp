/*
 * Turns the window manager's close request into a queued close() of the watched window while
 * background work runs. The constructor looks up the atom that marks such requests and installs
 * the filter. An event that fails one of the filter's tests is passed on, and Qt handles it as
 * usual.
 */
#include "CloseRequests.h"

#include "BackgroundWork.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <cstdlib>

CloseRequests::CloseRequests(QWidget* window) : m_window(window)
{
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const char name[] = "WM_DELETE_WINDOW";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!reply)
        return;
    m_deleteWindow = reply->atom;
    std::free(reply);
    qApp->installNativeEventFilter(this);
}

CloseRequests::~CloseRequests()
{
    if (m_deleteWindow)
        qApp->removeNativeEventFilter(this);
}

bool CloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_window || !backgroundWorkRunning())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, as a window manager's is, so it is
    // masked off: 0xa1 counts as 0x21, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    if (request->format != 32 || request->data.data32[0] != m_deleteWindow
        || request->window != xcb_window_t(m_window->winId()))
        return false;
    // Queued, so that close() runs from the event loop and not inside this filter.
    QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
    return true;
}
