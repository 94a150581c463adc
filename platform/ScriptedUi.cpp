/*
 * Records every UI call as a TEvent in events_ and answers questions from queues filled
 * beforehand. Multi-button boxes take their answers from boxAnswers_ and file dialogs theirs from
 * dialogAnswers_. Each box, single-button boxes too, also runs the next queued action. Boxes and
 * LabelTexts rebuild their views from the event list, so Clear empties them as well.
 */
#include "platform/ScriptedUi.h"

namespace {

TScriptedUi::TEvent Event(TScriptedUi::TEventKind kind, std::string_view text = {})
{
    TScriptedUi::TEvent e;
    e.Kind = kind;
    e.Text = std::string(text);
    return e;
}

} // namespace

const char* MsgDlgTypeName(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return "warning";
    case mtError: return "error";
    case mtInformation: return "information";
    case mtConfirmation: return "confirmation";
    // mtCustom, and any value outside the enum, is named "custom".
    case mtCustom: break;
    }
    return "custom";
}

TModalResult TScriptedUi::MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                                     std::string_view caption)
{
    TEvent e = Event(evMessage, std::string(text));
    e.Caption = std::string(caption);
    e.Type = type;
    e.Buttons = buttons;
    // A box with only OK never takes a scripted answer, so a script lists answers just for real
    // questions.
    const bool single = buttons == TMsgDlgButtons{mbOK};
    if (!single && !boxAnswers_.empty()) {
        e.Answer = boxAnswers_.front();
        boxAnswers_.pop_front();
    } else if (single) {
        e.Answer = mrOk;
    } else {
        // Nobody said what to answer: take the most cautious button.
        e.Unscripted = true;
        // Cancel beats No and No beats Abort; e.g. a Yes/No/Cancel box answers mrCancel.
        e.Answer = buttons.Contains(mbCancel)  ? mrCancel
                   : buttons.Contains(mbNo)    ? mrNo
                   : buttons.Contains(mbAbort) ? mrAbort
                                               : mrOk;
    }
    events_.push_back(e);
    // The action runs after the event is recorded and gets it as a const reference, so it can act
    // on the machine but cannot change the answer returned.
    if (!boxActions_.empty()) {
        auto action = std::move(boxActions_.front());
        boxActions_.pop_front();
        action(e);
    }
    return e.Answer;
}

bool TScriptedUi::Execute(TFileDialog& dialog)
{
    TEvent e = Event(evDialog, dialog.Name);
    // The dialog is copied before FileName is set, so the event keeps the settings as shown rather
    // than the answer.
    e.Dialog = dialog;
    std::optional<std::string> answer;
    if (dialogAnswers_.empty())
        e.Unscripted = true; // an unscripted dialog is cancelled
    else {
        answer = dialogAnswers_.front();
        dialogAnswers_.pop_front();
    }
    // A scripted nullopt also cancels, but its event is not marked Unscripted.
    e.Answer = answer ? mrOk : mrCancel;
    events_.push_back(e);
    if (!answer)
        return false;
    dialog.FileName = *answer;
    return true;
}

void TScriptedUi::SetCursor(TCursor cursor)
{
    TEvent e = Event(evCursor);
    e.Cursor = cursor;
    events_.push_back(e);
    cursor_ = cursor;
}

void TScriptedUi::SetLabelText(std::string_view name, std::string_view text)
{
    TEvent e = Event(evLabel, std::string(name));
    e.LabelText = std::string(text);
    events_.push_back(e);
}

std::vector<std::string> TScriptedUi::LabelTexts(std::string_view name) const
{
    std::vector<std::string> out;
    // Only consecutive repeats collapse: texts a, a, b, a give a, b, a; repaint events are not
    // counted.
    for (const auto& e : events_)
        if (e.Kind == evLabel && e.Text == name && (out.empty() || out.back() != e.LabelText))
            out.push_back(e.LabelText);
    return out;
}

void TScriptedUi::RepaintLabel(std::string_view name, std::string_view text)
{
    TEvent e = Event(evRepaint, std::string(name));
    e.LabelText = std::string(text);
    events_.push_back(e);
}

void TScriptedUi::ProcessMessages() { events_.push_back(Event(evProcessMessages)); }

void TScriptedUi::ShowHelp(std::string_view helpFile, int context)
{
    TEvent e = Event(evHelp, std::string(helpFile));
    e.Context = context;
    events_.push_back(e);
}

void TScriptedUi::Terminate()
{
    events_.push_back(Event(evTerminate));
    // Only a flag: the calling code keeps running after Terminate.
    terminated_ = true;
}

std::vector<std::string> TScriptedUi::Boxes() const
{
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.Kind == evMessage)
            out.push_back(std::string(MsgDlgTypeName(e.Type)) + ": " + e.Text);
    return out;
}
