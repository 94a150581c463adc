/*
 * Fills an archive's empty disk and image hooks with OK/Cancel boxes shown through a
 * user-interface port. Hooks that already hold a handler are left as they are.
 */
#include "zip/DefaultDiskPrompts.h"

#include <string>

namespace {

bool Asked(TUiPort& ui, const std::string& text, std::string_view caption = "Insert floppy")
{
    // Only mrOk counts as consent; the callers turn every other result into abort = true.
    return ui.MessageDlg(text, mtConfirmation, {mbOK, mbCancel}, caption) == mrOk;
}

} // namespace

void ZpInstallDiskDefaults(TZpZipArchive& archive, TUiPort* ui)
{
    if (!ui)
        return;
    if (!archive.OnRequestBlankDisk)
        archive.OnRequestBlankDisk = [ui](bool& abort) { abort = !Asked(*ui, "Insert a blank floppy disk"); };
    if (!archive.OnRequestLastDisk)
        archive.OnRequestLastDisk = [ui](bool& abort) {
            abort = !Asked(*ui, "Insert the last disk in the spanned disk set");
        };
    if (!archive.OnRequestNthDisk)
        archive.OnRequestNthDisk = [ui](int n, bool& abort) {
            abort = !Asked(*ui, "Insert disk number " + std::to_string(n) + " of the spanned disk set");
        };
    if (!archive.OnWrongDisk)
        archive.OnWrongDisk = [ui](const std::string& why) { ui->ShowError(why); };
    if (!archive.OnImagePrompt)
        archive.OnImagePrompt = [ui](int n, std::string&, bool& abort) {
            abort = !Asked(*ui, "Insert span number " + std::to_string(n) + " of the spanned file set",
                           "Image file name");
        };
}
