// The user-interface port of the terminal front end: message boxes are
// printed (errors on the error stream), questions are read from the input
// stream, the file dialogs take the path given on the command line, and the
// status label's texts are printed as they change.
//
// Answers: a Yes/No question takes "y" or "yes" (any case) for Yes and any
// other line for No; a box with OK and Cancel (the disk prompts) takes any
// line, Enter alone included, for OK. The end of input is Cancel (No where
// the box has no Cancel). With AnswerYes the Yes/No questions are answered
// Yes without reading; disk prompts still wait, since someone must swap
// the diskettes.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/UiPort.h"

class TTerminalUi : public TUiPort {
public:
    TTerminalUi(std::istream& in, std::ostream& out, std::ostream& err) : in_(in), out_(out), err_(err) { }

    // The answer of every file dialog (a Windows path); none: cancelled.
    std::optional<std::string> DialogAnswer;
    bool AnswerYes = false;

    TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                            std::string_view caption = {}) override;
    bool Execute(TFileDialog& dialog) override;
    void SetCursor(TCursor) override { }
    // The status label's texts, each once; other labels are not printed.
    void SetLabelText(std::string_view name, std::string_view text) override;
    void RepaintLabel(std::string_view, std::string_view) override { }
    void ProcessMessages() override { }
    void ShowHelp(std::string_view, int) override { }
    void Terminate() override { terminated_ = true; }

    bool Terminated() const { return terminated_; }

private:
    // A line of input; nothing at the end of input.
    std::optional<std::string> ReadLine();

    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    std::string lastStatus_;
    bool terminated_ = false;
};
