/*
 * Keeps the calling thread's event loop turning while a blocking call runs on another thread.
 * RunWhileRepainting starts the call on a std::thread and runs a local QEventLoop under a
 * TInputBlock. That block's application-wide event filter drops user input while no modal widget
 * is active and refuses close requests from every window except the active modal one. The helper
 * records any exception, sets done and posts quit to the loop; the caller then joins the thread
 * and rethrows.
 */
#include "app/BusyWindow.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

#include <atomic>
#include <exception>
#include <thread>

namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture: return true;
    default: return false;
    }
}

} // namespace

TInputBlock::TInputBlock()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TInputBlock::~TInputBlock()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TInputBlock::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* modal = QApplication::activeModalWidget();
    // Close is tested before input, so it is refused even while a modal box is up, except for that
    // box itself.
    if (event->type() == QEvent::Close) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget != modal) {
            event->ignore();
            return true;
        }
        return false;
    }
    // A box the handler shows is modal and answers as usual; the toolkit
    // keeps the blocked window from it meanwhile.
    return modal == nullptr && IsUserInput(event->type());
}

void RunWhileRepainting(const std::function<void()>& call)
{
    if (!QCoreApplication::instance()) {
        call();
        return;
    }
    TInputBlock block;
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Posted: wakes the loop whether or not it is running yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // done is stored before quit is posted, so when exec returns on that quit the condition ends
    // the loop; a quit posted before exec starts waits in the queue.
    while (!done)
        loop.exec();
    helper.join();
    if (failure)
        std::rethrow_exception(failure);
}
