#include "app/BackupSession.h"

#include "app/Convert.h"
#include "app/SettingsStore.h"
#include "platform/DurableReplace.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/PlatformError.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"

TBackupSession::TBackupSession(TUiPort& ui, std::string exeDir)
    : ExeDir(std::move(exeDir)),
      Defaults(DbConn, "Defaults", "Defaults.ADT"),
      PathTab(DbConn, "PathTab", "Path.ADT"),
      Backup(ui, PathTab),
      Upload(ui, UploadedFileName, SupportServer),
      ui_(ui)
{
    PathTab.SetIndexFieldNames("PFPRODUCT");
    Backup.FloppyLetter = [this] { return FloppyLetter; };
}

TBackupSession::~TBackupSession()
{
    Defaults.Close();
    PathTab.Close();
    DbConn.Disconnect();
}

void TBackupSession::Fail(const std::string& message)
{
    StartupFailed = true;
    ui_.ShowError(message);
    ui_.Terminate();
}

bool TBackupSession::Open()
{
    StartupFailed = false;
    UploadedFileName.clear();
    HelpFile = ExeDir + "\\VornBack.hlp";

    // A restore or backup killed while it put its files in place is
    // finished before anything reads them.
    for (const std::string& line : FinishInterruptedReplaces())
        ui_.ShowInformation(line);
    return ReadRegistry() && OpenTables();
}

bool TBackupSession::ReadRegistry()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    try {
        if (!reg.OpenKey(std::string(kRegistryKey), false)) {
            Fail("Missing registry entries. Please uninstall and reinstall product.");
            return false;
        }
        DataDir = reg.ReadString("DataDir");
        for (auto [name, field] : {std::pair{"SupportServer", &SupportServer}, std::pair{"SupportEmail", &SupportEmail},
                                   std::pair{"WebSite", &WebSite}, std::pair{"SupportTLS", &Upload.SupportTLS},
                                   std::pair{"SupportCAFile", &Upload.SupportCAFile}}) {
            const std::string value = reg.ReadString(name);
            if (!value.empty())
                *field = value;
        }
    } catch (const std::exception& e) {
        // The machine itself (its folder or hive) is unusable: say why.
        Fail(e.what());
        return false;
    }
    return true;
}

bool TBackupSession::OpenTables()
{
    DbConn.SetConnectPath(HostPathOf(DataDir).value_or(""));
    DbConn.Connect();
    for (TDbTable* table : {&PathTab, &Defaults}) {
        const std::string file = DataDir + "\\" + table->TableName();
        if (!FileExists(file)) {
            Fail("Database file \"" + table->TableName() + "\" cannot be found in directory \"" + DataDir + "\".");
            return false;
        }
        // File names compare without case here: the engine opens the file
        // just found, PATH.ADT as well as Path.ADT.
        table->SetFilePath(HostPathOf(file).value_or(""));
    }
    // A table that exists but cannot be opened (damaged, held by another
    // process, unreadable) ends the start the same way: every later step
    // would fail on it again.
    try {
        Defaults.Open();
        PathTab.Open();
    } catch (const EDbException& e) {
        Defaults.Close();
        PathTab.Close();
        Fail(e.what());
        return false;
    }
    return true;
}

void TBackupSession::ReadFloppyLetter() { SetFloppyLetter(ReadDefaultFloppy(Defaults)); }

void TBackupSession::ReadChoices()
{
    // When a record could not be added, the defaults stand in for it
    // rather than whichever record happens to be current.
    std::string location = "1";
    if (GetPathData("$LOC", "1", "", true, PathTab))
        location = PathTab.FieldText(kPfPath);
    LocationChoice = StrToInt(location);

    SenderName.clear();
    if (GetPathData("$NAME", "", "", true, PathTab))
        SenderName = PathTab.FieldText(kPfPath);
}

std::string TBackupSession::SetFloppyLetter(const std::string& typed)
{
    FloppyLetter = typed < "A" || typed > "Z" ? std::string("A") : typed;
    WriteDefaultFloppy(Defaults, FloppyLetter);
    return FloppyLetter;
}

void TBackupSession::SetLocationChoice(int index)
{
    LocationChoice = index;
    SetPathData("$LOC", std::to_string(index), "", PathTab);
}

void TBackupSession::SetSenderName(const std::string& name)
{
    SenderName = name;
    SetPathData("$NAME", name, "", PathTab);
}

void TBackupSession::DiscoverProduct(const TProduct& product)
{
    const std::string code(product.Code);
    TProductState& state = State(code);
    std::string stored(product.CurrentDir);
    std::string fileName(product.ProgramFile);
    if (GetPathData(code, product.CurrentDir, product.ProgramFile, true, PathTab)) {
        stored = PathTab.FieldText(kPfPath);
        fileName = PathTab.FieldText(kPfFileName);
    }
    std::string candidate = IncludeTrailingBackslash(stored) + fileName;
    state.Installed = FileExists(candidate);
    if (!state.Installed) {
        const std::string other = SameFileName(stored, product.CurrentDir) ? std::string(product.OlderDir)
                                                                           : std::string(product.CurrentDir);
        candidate = IncludeTrailingBackslash(other) + fileName;
        state.Installed = FileExists(candidate);
        if (state.Installed)
            SetPathData(code, ExcludeTrailingBackslash(ExtractFilePath(candidate)), ExtractFileName(candidate),
                        PathTab);
    }

    std::string data = ExcludeTrailingBackslash(ExtractFilePath(candidate));
    if (DirectoryExists(data)) {
        const std::string connectFile = data + "\\" + std::string(product.ConnectFile);
        if (FileExists(connectFile)) {
            const TIniFile connect(connectFile);
            // Read as absent, it would give the backup record the program's
            // folder instead of the data folder, for good: say why instead.
            if (!connect.ReadError().empty())
                throw EPlatformError("The connection file \"" + connectFile +
                                     "\" cannot be read: " + connect.ReadError() + ".");
            const std::string value = connect.ReadString("Connect", "DataDir", "");
            if (!value.empty())
                data = value;
        }
    } else {
        data = "c:\\";
    }

    state.LastBackup.clear();
    state.Location = data;
    if (GetPathData(product.BackupKey(), data, "", true, PathTab)) {
        state.LastBackup = PathTab.FieldText(kPfFileName);
        state.Location = PathTab.FieldText(kPfPath);
    }
}

bool TBackupSession::LocateProduct(std::string_view code, const std::string& folder)
{
    // Found again before editing: a dialog may have run a while since.
    if (!GetPathData(code, "", "", false, PathTab))
        return false;
    State(code).Installed = true;
    PathTab.Edit();
    PathTab.SetFieldText(kPfPath, folder);
    PathTab.Post();
    return true;
}

const TProductState& TBackupSession::Product(std::string_view code) const
{
    const TProduct* product = FindProduct(code);
    return products_.at(product == nullptr ? products_.size() : size_t(product - ProductList.data()));
}

TProductState& TBackupSession::State(std::string_view code) { return const_cast<TProductState&>(Product(code)); }

TActionOutcome TBackupSession::BackRest(std::string_view code, TBackupAction action, TBackupLocation location)
{
    const TActionOutcome outcome = Backup.BackRest(code, action, location);
    // A backup recorded itself: its record is the product's last backup now.
    if (action == baBackup && outcome == aoCompleted &&
        GetPathData(FindProduct(code)->BackupKey(), "", "", false, PathTab)) {
        State(code).LastBackup = PathTab.FieldText(kPfFileName);
        State(code).Location = PathTab.FieldText(kPfPath);
    }
    return outcome;
}

TActionOutcome TBackupSession::UploadLastBackup(std::string_view code)
{
    return Upload.UploadLastBackup(code, Product(code).Location, SenderName);
}
