// Text from outside (file and entry names, messages holding them) made safe
// to show on a terminal or in a window: control characters, bytes that are
// not UTF-8 and the marks that reorder text are written as escapes ("\x1B",
// "\u{202E}"), so a name cannot move the cursor, clear the screen or pass
// itself off as a message.
#pragma once

#include <string>
#include <string_view>

// A name: every control character escaped, line breaks too.
std::string ShownName(std::string_view name);
// A message: as a name, but its line breaks ("\n", "\r\n") and tabs kept.
std::string ShownText(std::string_view text);
