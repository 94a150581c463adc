// What the actions tell the user, in one place for backup, restore and
// upload: the status line, the reason an entry failed, lists of names for
// a box, and the cursor given back on every way out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/UiPort.h"

class TZpBaseBrowser;

// The window's status line (the progress panel's label).
inline constexpr std::string_view kFileLabel = "LblFile";

// Shows text on the status line at once.
void ShowStatus(TUiPort& ui, std::string_view text);

// A data file an action passed over: not read (held open, or written to
// while read) on a backup, not written on a restore.
struct TSkippedFile {
    std::string Name; // as stored in the archive
    std::string Reason; // the engine's message
};

// A list of names for a box, one a line with its reason: the first ten,
// then how many more.
std::string NamedList(const std::vector<TSkippedFile>& files);

// Why the component's current entry failed: the archive's own message for
// it when there is one, else the text of the engine's code.
std::string ItemFailureReason(TZpBaseBrowser& sender, int code);

// Every way out of an action gives the user the default cursor back.
class TCursorReset {
public:
    explicit TCursorReset(TUiPort& ui) : ui_(ui) { }
    ~TCursorReset() { ui_.SetCursor(crDefault); }
    TCursorReset(const TCursorReset&) = delete;
    TCursorReset& operator=(const TCursorReset&) = delete;

private:
    TUiPort& ui_;
};
