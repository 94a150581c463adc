/*
 * Answers the session's dialogs, labels and progress on text streams instead of a window.
 * MessageDlg turns questions into y/N prompts, disk prompts into waits for Enter, and other
 * messages into lines on out or err. Execute gives the file dialog the preset DialogAnswer.
 * SetLabelText prints file-label changes, and Progress feeds the live line when the output mode is
 * toLive. The live line is cleared before any other output and when the object is destroyed.
 */
#include "app/TerminalUi.h"

#include "app/ActionReports.h"

#include <istream>
#include <ostream>

#include "platform/ShownText.h"
#include "platform/TextCase.h"

namespace {

std::string Trimmed(const std::string& s)
{
    // Carriage returns are stripped too, so an answer typed with CRLF line ends still reads as
    // "y".
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

TTerminalUi::TTerminalUi(std::istream& in, std::ostream& out, std::ostream& err, TTerminalOutput output, int width)
    : in_(in), out_(out), err_(err), output_(output)
{
    // Only the live mode owns a progress line; in the other modes, line_ stays null and Progress
    // does nothing.
    if (output == toLive)
        line_ = std::make_unique<TTerminalProgress>(out, width);
}

// The line is not left half erased behind the shell's prompt.
TTerminalUi::~TTerminalUi()
{
    if (line_)
        line_->Clear();
}

std::optional<std::string> TTerminalUi::ReadLine()
{
    std::string line;
    if (!std::getline(in_, line))
        return std::nullopt;
    return line;
}

TModalResult TTerminalUi::MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                                     std::string_view caption)
{
    std::string shown = ShownText(text);
    if (!caption.empty())
        shown = ShownText(caption) + ": " + shown;
    // End of input on a question gives Cancel when the dialog offers it, and No otherwise.
    const TModalResult cancel = buttons.Contains(mbCancel) ? mrCancel : mrNo;
    // Every kind of message clears the live line before writing, so the line is redrawn only by
    // the next progress report.
    if (line_)
        line_->Clear();

    if (buttons.Contains(mbYes)) {
        // Answered by --yes: one write, so nothing watching the output sees
        // a question left waiting.
        if (AnswerYes) {
            out_ << shown << " [y/N] yes" << std::endl;
            return mrYes;
        }
        out_ << shown << " [y/N] " << std::flush;
        const auto line = ReadLine();
        if (!line) {
            out_ << std::endl;
            return cancel;
        }
        const std::string answer = AnsiLowerCase(Trimmed(*line));
        // Only "y" or "yes", in any case, means Yes; an empty line or any other word means No.
        return answer == "y" || answer == "yes" ? mrYes : mrNo;
    }
    // Dialogs with Cancel but no Yes are the disk prompts: any line, even an empty one, means OK.
    if (buttons.Contains(mbCancel)) {
        out_ << shown << " Press Enter when ready (end of input cancels): " << std::flush;
        if (!ReadLine()) {
            out_ << std::endl;
            return mrCancel;
        }
        return mrOk;
    }
    // Quiet mode drops every plain message except errors, which go to the error stream.
    if (output_ == toQuiet && type != mtError)
        return mrOk;
    (type == mtError ? err_ : out_) << shown << std::endl;
    return mrOk;
}

bool TTerminalUi::Execute(TFileDialog& dialog)
{
    // Without a preset path, the dialog counts as cancelled.
    if (!DialogAnswer)
        return false;
    dialog.FileName = *DialogAnswer;
    return true;
}

void TTerminalUi::SetLabelText(std::string_view name, std::string_view text)
{
    // Only the file label is shown; repeats of the last text, empty texts and everything in quiet
    // mode are dropped.
    if (name != kFileLabel || text.empty() || text == lastStatus_ || output_ == toQuiet)
        return;
    lastStatus_ = std::string(text);
    // On a terminal the line names the file; other texts replace it.
    if (line_ && text == progressFile_)
        return;
    // The text is recorded as the last status before this point, so a repeat stays suppressed even
    // when the live line showed it instead.
    if (line_)
        line_->Clear();
    out_ << ShownText(lastStatus_) << std::endl;
}

void TTerminalUi::Progress(std::string_view fileName, int64_t done, int64_t total)
{
    // The file name is kept so that SetLabelText can tell when the live line already shows the
    // label's text.
    if (!line_)
        return;
    progressFile_ = std::string(fileName);
    line_->Update(fileName, done, total);
}
