// The terminal's look at a product's backups without restoring them:
// `list` shows the archive and the earlier ones kept beside it, `verify`
// reads every entry of one back and checks its CRC.
#pragma once

#include <iosfwd>
#include <string>

class TBackupSession;
class TTerminalUi;

// The archive a command means: file (a Windows path) when given, else the
// product's archive at the location the window shows.
std::string TerminalArchiveOf(const TBackupSession& session, const std::string& code, const std::string& file);

// One line per archive, newest first: name, time written, size, entries.
// Exit status 1 when there is none.
int RunTerminalList(const std::string& archive, std::ostream& out, std::ostream& err);

// Exit status 0 when every entry reads back whole; 1 naming each bad one.
int RunTerminalVerify(const std::string& archive, TTerminalUi& ui, std::ostream& out, std::ostream& err);
