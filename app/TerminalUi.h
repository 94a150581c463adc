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
//
// Output: toLines prints each file's name as a line (output that is not a
// terminal); toLive draws one progress line instead (a terminal), erased
// before any message; toQuiet prints only errors and questions.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/TerminalProgress.h"
#include "platform/UiPort.h"

enum TTerminalOutput { toLines, toLive, toQuiet };

class TTerminalUi : public TUiPort {
public:
    // width: the terminal's columns, for toLive.
    TTerminalUi(std::istream& in, std::ostream& out, std::ostream& err, TTerminalOutput output = toLines,
                int width = 80);
    ~TTerminalUi() override;

    // The answer of every file dialog (a Windows path); none: cancelled.
    std::optional<std::string> DialogAnswer;
    bool AnswerYes = false;

    TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                            std::string_view caption = {}) override;
    bool Execute(TFileDialog& dialog) override;
    void SetCursor(TCursor) override { }
    // The status label's texts, each once; other labels are not printed.
    void SetLabelText(std::string_view name, std::string_view text) override;
    void Progress(std::string_view fileName, int64_t done, int64_t total) override;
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
    TTerminalOutput output_;
    std::unique_ptr<TTerminalProgress> line_; // toLive only
    std::string lastStatus_;
    std::string progressFile_; // the file the line names
    bool terminated_ = false;
};
