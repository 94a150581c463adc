// The port the window hands to the handlers that live outside it: labels
// of the window named by SetLabelText get their text on the widget, the
// progress reports move the window's meter, and every call, those included,
// goes on to the program's own port.
#pragma once

#include "platform/UiPort.h"

class QWidget;

class TWindowUi : public TUiPort {
public:
    TWindowUi(QWidget& window, TUiPort& inner) : window_(window), inner_(inner) { }

    TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                            std::string_view caption = {}) override
    {
        return inner_.MessageDlg(text, type, buttons, caption);
    }
    bool Execute(TFileDialog& dialog) override { return inner_.Execute(dialog); }
    void SetCursor(TCursor cursor) override { inner_.SetCursor(cursor); }
    void SetLabelText(std::string_view name, std::string_view text) override;
    void RepaintLabel(std::string_view name, std::string_view text) override { inner_.RepaintLabel(name, text); }
    void Progress(std::string_view fileName, int64_t done, int64_t total) override;
    void ProcessMessages() override { inner_.ProcessMessages(); }
    void ShowHelp(std::string_view helpFile, int context) override { inner_.ShowHelp(helpFile, context); }
    void Terminate() override { inner_.Terminate(); }

private:
    QWidget& window_;
    TUiPort& inner_;
};
