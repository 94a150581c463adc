// The terminal's upload: the window's upload of a product's last backup,
// its location taken from the session's backup record, and optionally the FTP dialogue on the error stream.
#pragma once

#include <iosfwd>
#include <string>

class TBackupSession;
class TTerminalUi;

// Returns the exit status: 0 only after "Transmit successful.".
int RunTerminalUpload(TBackupSession& session, const std::string& code, const std::string& name, bool verbose,
                      TTerminalUi& ui, std::ostream& err);

// A dialogue line as shown: a PASS command as "PASS ****", and the password
// hidden wherever else it appears (servers echo it in replies).
std::string MaskedDialogueLine(std::string line, const std::string& password);
