/*
 * Reporting helpers shared by the actions. ShowStatus writes to the status label, NamedList
 * formats up to kNamed skipped files, and ItemFailureReason prefers the archive's own message for
 * the current entry over the code's text.
 */
#include "app/ActionReports.h"

#include "platform/ShownText.h"
#include "zip/ZipComponentBase.h"
#include "zip/deflate/Messages.h"

namespace {

// How many names a box shows one by one.
constexpr size_t kNamed = 10;

} // namespace

void ShowStatus(TUiPort& ui, std::string_view text)
{
    ui.SetLabelText(kFileLabel, text);
    ui.RepaintLabel(kFileLabel, text);
}

std::string NamedList(const std::vector<TSkippedFile>& files)
{
    std::string text;
    // Each line begins with a newline so the list follows a heading; for example, 13 files give
    // ten lines plus "... and 3 more.", and an empty vector gives "".
    for (size_t i = 0; i < files.size() && i < kNamed; ++i)
        text += "\n" + ShownName(files[i].Name) + " (" + files[i].Reason + ")";
    if (files.size() > kNamed)
        text += "\n... and " + std::to_string(files.size() - kNamed) + " more.";
    return text;
}

std::string ItemFailureReason(TZpBaseBrowser& sender, int code)
{
    // Archive() may be null and is checked before its message is read.
    if (sender.Archive() && !sender.Archive()->LastItemErrorMessage.empty())
        return sender.Archive()->LastItemErrorMessage;
    return std::string(ZpMessageText(code));
}
