// The port an action running on a worker thread speaks through: every call
// is carried out on the window's thread, and the worker waits for it (a box
// is answered, a dialog closed, a label set before the work goes on), so
// the inner port and the widgets are only ever touched there. Progress
// reports do not wait: the latest one is shown, the ones between dropped.
// Called on the window's thread, every call goes straight through.
#pragma once

#include <QObject>

#include <mutex>
#include <string>

#include "platform/UiPort.h"

class TMarshalledUi : public TUiPort {
public:
    // Made on the window's thread.
    explicit TMarshalledUi(TUiPort& inner);

    TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                            std::string_view caption = {}) override;
    bool Execute(TFileDialog& dialog) override;
    void SetCursor(TCursor cursor) override;
    void SetLabelText(std::string_view name, std::string_view text) override;
    void RepaintLabel(std::string_view name, std::string_view text) override;
    void Progress(std::string_view fileName, int64_t done, int64_t total) override;
    void ProcessMessages() override;
    void ShowHelp(std::string_view helpFile, int context) override;
    void Terminate() override;

private:
    // Runs call on the window's thread and waits; what it raises is raised here.
    template <typename F>
    void OnWindowThread(F&& call);
    bool OnOtherThread() const;

    TUiPort& inner_;
    QObject context_; // lives on the window's thread
    std::mutex mutex_; // guards the pending progress report
    bool progressPosted_ = false;
    std::string progressFile_;
    int64_t progressDone_ = 0;
    int64_t progressTotal_ = 0;
};
