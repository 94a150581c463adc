// The session: what the program knows of the machine and its products,
// with no window behind it. The registry values, the two settings tables,
// which products are installed and where, their backup records and
// locations, the floppy letter, and the actions over them. The window draws
// it and the terminal front end uses it directly, so both read and change
// the same state the same way.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/BackupActions.h"
#include "app/Products.h"
#include "app/TableEngine.h"
#include "app/UploadActions.h"
#include "platform/UiPort.h"

// Fixed defaults of the support services; the registry key's optional
// values SupportServer, SupportEmail and WebSite override them.
inline constexpr std::string_view kDefaultSupportServer = "ftp.tessaro.example";
inline constexpr std::string_view kDefaultSupportEmail = "support@tessaro.example";
inline constexpr std::string_view kDefaultWebSite = "www.tessaro.example";

// A product as discovery found it.
struct TProductState {
    bool Installed = false; // its program file was found
    std::string LastBackup; // when, as the backup record has it; "" before the first
    std::string Location; // where the last backup went, or the data folder offered before
};

class TBackupSession {
public:
    // ui: where the start-up and the actions speak. exeDir: the program's
    // folder as a Windows path, without trailing "\".
    TBackupSession(TUiPort& ui, std::string exeDir);
    ~TBackupSession();
    TBackupSession(const TBackupSession&) = delete;
    TBackupSession& operator=(const TBackupSession&) = delete;

    // The start: a half-done swap finished, the registry key read, the
    // tables opened. False, said on the port and Terminate called, when the
    // program cannot go on.
    bool Open();
    // The stored floppy letter, repaired and stored back when it is none.
    void ReadFloppyLetter();
    // The stored location choice and sender's name (records added where
    // missing). Raises when the stored choice is no number.
    void ReadChoices();
    // Whether the product is installed, where, and its last backup. Raises
    // when its connection file cannot be read.
    void DiscoverProduct(const TProduct& product);

    // The letter as typed, stored as the default; anything but one letter
    // A to Z becomes "A". Returns the letter kept.
    std::string SetFloppyLetter(const std::string& typed);
    void SetLocationChoice(int index);
    void SetSenderName(const std::string& name);
    // The product's program was found in folder: the record says so.
    // False when the product has no record.
    bool LocateProduct(std::string_view code, const std::string& folder);

    const TProductState& Product(std::string_view code) const;
    TActionOutcome BackRest(std::string_view code, TBackupAction action, TBackupLocation location);
    TActionOutcome UploadLastBackup(std::string_view code);

    // --- the program-wide values ---
    bool StartupFailed = false;
    std::string ExeDir;
    std::string HelpFile;
    std::string DataDir;
    std::string UploadedFileName;
    std::string SupportServer{kDefaultSupportServer};
    std::string SupportEmail{kDefaultSupportEmail};
    std::string WebSite{kDefaultWebSite};
    std::string FloppyLetter{"A"};
    int LocationChoice = 1; // the index of blFloppyDrive or blHardDrive
    std::string SenderName; // the name an upload is sent under

    TDbConnection DbConn;
    TDbTable Defaults;
    TDbTable PathTab;
    TBackupActions Backup;
    TUploadActions Upload;

private:
    void Fail(const std::string& message);
    bool ReadRegistry();
    bool OpenTables();
    TProductState& State(std::string_view code);

    TUiPort& ui_;
    std::array<TProductState, ProductList.size()> products_;
};
