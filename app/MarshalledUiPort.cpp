/*
 * Carries each port call from a worker thread onto the window's thread. OnWindowThread runs the
 * call inline when it is already there. Otherwise it posts the call to context_ as a blocking
 * queued invocation, so the worker waits for the result, and anything the call raises is raised
 * again on the worker. Progress is coalesced instead: the latest figures are stored under mutex_,
 * and at most one queued report is pending, which reads and clears them. ProcessMessages does
 * nothing off the window's thread.
 */
#include "app/MarshalledUiPort.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

TMarshalledUi::TMarshalledUi(TUiPort& inner) : inner_(inner) { }

// context_ belongs to the thread that constructed this object, so any thread other than the
// window's counts as other.
bool TMarshalledUi::OnOtherThread() const { return QThread::currentThread() != context_.thread(); }

template <typename F>
void TMarshalledUi::OnWindowThread(F&& call)
{
    // A blocking queued call made from the window's own thread would wait on itself forever, so
    // such calls run directly.
    if (!OnOtherThread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

TModalResult TMarshalledUi::MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                                       std::string_view caption)
{
    TModalResult result = mrNone;
    OnWindowThread([&] { result = inner_.MessageDlg(text, type, buttons, caption); });
    return result;
}

bool TMarshalledUi::Execute(TFileDialog& dialog)
{
    bool chosen = false;
    OnWindowThread([&] { chosen = inner_.Execute(dialog); });
    return chosen;
}

void TMarshalledUi::SetCursor(TCursor cursor)
{
    OnWindowThread([&] { inner_.SetCursor(cursor); });
}

void TMarshalledUi::SetLabelText(std::string_view name, std::string_view text)
{
    OnWindowThread([&] { inner_.SetLabelText(name, text); });
}

void TMarshalledUi::RepaintLabel(std::string_view name, std::string_view text)
{
    OnWindowThread([&] { inner_.RepaintLabel(name, text); });
}

void TMarshalledUi::Progress(std::string_view fileName, int64_t done, int64_t total)
{
    if (!OnOtherThread()) {
        inner_.Progress(fileName, done, total);
        return;
    }
    const std::lock_guard lock(mutex_);
    progressFile_ = fileName;
    progressDone_ = done;
    progressTotal_ = total;
    // A report already queued will pick up these newer figures. For example, three reports
    // arriving before the window's thread gets to the queue show only the third.
    if (progressPosted_)
        return;
    progressPosted_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            // The figures are copied and the flag cleared under the lock. The lock is released
            // before calling inner_, so a report arriving during the drawing posts a new one
            // instead of waiting.
            std::unique_lock lock(mutex_);
            const std::string file = progressFile_;
            const int64_t done = progressDone_, total = progressTotal_;
            progressPosted_ = false;
            lock.unlock();
            inner_.Progress(file, done, total);
        },
        Qt::QueuedConnection);
}

void TMarshalledUi::ProcessMessages()
{
    // The window's thread processes its messages while it waits for the worker.
    if (!OnOtherThread())
        inner_.ProcessMessages();
}

void TMarshalledUi::ShowHelp(std::string_view helpFile, int context)
{
    OnWindowThread([&] { inner_.ShowHelp(helpFile, context); });
}

void TMarshalledUi::Terminate()
{
    OnWindowThread([&] { inner_.Terminate(); });
}
