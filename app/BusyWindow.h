// Keeping the window alive while a handler blocks it on the network: the
// window goes on repainting (and timers run), but takes no clicks, keys or
// close requests until the handler is done, so nothing starts inside it.
#pragma once

#include <QObject>

#include <functional>

// While it lives, user input reaches only modal boxes, and no window
// closes. Nests.
class TInputBlock : public QObject {
public:
    TInputBlock();
    ~TInputBlock() override;
    TInputBlock(const TInputBlock&) = delete;
    TInputBlock& operator=(const TInputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs call on a helper thread and returns when it has ended, raising what
// it raised; meanwhile the calling thread processes paint and timer events
// under a TInputBlock. Without an application object it runs call here.
// call must not touch widgets.
void RunWhileRepainting(const std::function<void()>& call);
