#include "app/BackupActions.h"

#include <algorithm>

#include "app/ActionReports.h"
#include "app/BackupGenerations.h"
#include "app/RegistryValues.h"
#include "app/ProductLock.h"
#include "app/Products.h"
#include "app/SettingsStore.h"
#include "platform/DosAttr.h"
#include "platform/Drives.h"
#include "platform/DurableReplace.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"
#include "platform/ShownText.h"
#include "platform/StableStorage.h"
#include "platform/TextCase.h"
#include "platform/WinPath.h"

#include <map>

#include "zip/EntryCheck.h"
#include "zip/ZipComponentBase.h"
#include "zip/deflate/Errors.h"

namespace {

// The product's data files: fixed masks, data folder only, plain files.
constexpr std::string_view kDataMasks[] = {"*.ad*", "*.db", "*.px", "*.mb", "*.x*", "*.y*", "*.val"};

// Attributes that stop a staged file being replaced by a later entry of
// the same name; the archive's own attributes are set afterwards.
constexpr int kReplaceBlockers = faReadOnly | faHidden | faSysFile;

// A zipper that an action leaves before closing it (an error while adding)
// is closed without writing, so the next action does not write it instead.
class TZipperClose {
public:
    TZipperClose(TZpZipper& zipper, bool& abandon) : zipper_(zipper), abandon_(abandon) { }
    ~TZipperClose()
    {
        if (!zipper_.Archive())
            return;
        abandon_ = true;
        try {
            zipper_.Close();
        } catch (...) {
            // Nothing is written when abandoned; a failure here changes nothing.
        }
        abandon_ = false;
    }
    TZipperClose(const TZipperClose&) = delete;
    TZipperClose& operator=(const TZipperClose&) = delete;

private:
    TZpZipper& zipper_;
    bool& abandon_;
};

// The names of what a backup left out, for the information box.
std::string LeftOutText(const std::vector<TSkippedFile>& skipped)
{
    std::string text = skipped.size() == 1 ? "One file was left out of the backup:"
                                           : std::to_string(skipped.size()) + " files were left out of the backup:";
    return text + NamedList(skipped) + "\nClose the product and back it up again to include them.";
}

// A folder as an archive stores it: no drive, "/" separators, upper case,
// split into its parts.
std::vector<std::string> StoredParts(std::string_view folder)
{
    std::string path = UpperCase(folder);
    if (path.size() >= 2 && path[1] == ':')
        path.erase(0, 2);
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Whether an entry's stored folder is the data folder as some backup
// stored it: no folder (a diskette backup), the whole path without its
// drive, or its last parts (a path below the archive's folder).
bool StoredIn(const std::vector<std::string>& entryParts, const std::vector<std::string>& folderParts)
{
    if (entryParts.size() > folderParts.size())
        return false;
    return std::equal(entryParts.rbegin(), entryParts.rend(), folderParts.rbegin());
}

// The bytes an action reads for an item: a file being added has not been
// measured by the engine yet, so its file's size; else the stored size.
int64_t ItemBytes(const TZpArchiveItem& item)
{
    if (item.IsDirectory)
        return 0;
    if (item.Action != ItemAction::Add && item.Action != ItemAction::Freshen && item.Action != ItemAction::Replace)
        return item.UncompressedSize();
    TSearchRec rec;
    const int64_t size = FindFirst(item.DiskFileName, faAnyFile, rec) == 0 ? rec.Size : 0;
    FindClose(rec);
    return size;
}

} // namespace

TBackupActions::TBackupActions(TUiPort& ui, TDbTable& pathTab) : ui_(ui), pathTab_(pathTab)
{
    SaveDialog2 = {"SaveDialog2", fdSave, "", "Backup Files|*.zip", "ZIP", "", ""};
    OpenDialog1 = {"OpenDialog1", fdOpen, "", "Backup Files|*.zip", "", "", ""};
    FloppyLetter = [] { return std::string("A"); };

    auto progress = [this](TZpBaseBrowser& sender, TZpArchiveItem& item, int percent, bool&) {
        ReportProgress(sender, item, percent);
        ShowItemName(item);
    };
    auto image = [this](int number, std::string&, bool& abort) { abort = !AskForDisk(number); };
    auto skipped = [this](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType, TZpErrorClass, int code) {
        Skip(item, ItemFailureReason(sender, code));
    };
    auto confirmSave = [this](TZpBaseBrowser&, bool& confirm) { confirm = !abandon_; };
    for (TZpZipper* zipper : {&ZpZipper1, &ZpZipper2}) {
        zipper->SetAutoSave(false);
        zipper->SetDOSMode(false);
        zipper->OnArchiveItemProgress = progress;
        zipper->OnRequestImage = image;
        zipper->OnProcessItemFailure = skipped;
        zipper->OnConfirmSave = confirmSave;
        zipper->UiPort = &ui_;
    }
    ZpZipper1.OnRequestBlankDisk = [this](bool& abort) { abort = !AskForBlankDisk(); };
    ZpUnZipper1.OnArchiveItemProgress = progress;
    ZpUnZipper1.OnRequestImage = image;
    ZpUnZipper1.OnProcessItemFailure = skipped;
    // Only a restore's own staged files are ever overwritten (two entries
    // of one name): the later one wins, as the extractor says.
    ZpUnZipper1.OnConfirmOverwrite = [](std::string& name, bool&) {
        const int attr = FileGetAttr(name);
        if (attr >= 0 && (attr & kReplaceBlockers) && !(attr & faDirectory))
            FileSetAttr(name, attr & ~kReplaceBlockers);
    };
    ZpUnZipper1.OnConfirmProcessItem = [this](TZpBaseBrowser&, TZpArchiveItem& item, TZpProcessType, bool& confirm) {
        confirm = refused_.count(&item) == 0;
    };
    ZpUnZipper1.UiPort = &ui_;
}

TActionOutcome TBackupActions::BackRest(std::string_view code, TBackupAction action, TBackupLocation location)
{
    TCursorReset cursor(ui_);
    skipped_.clear();
    progress_ = {};
    const std::string dataDir = DataFolder(code);
    const TProductLock lock(code, action == baRestore ? "restore" : "backup", ProductLockWait,
                            [this](const std::string& running) { Status(running + " is running: waiting ..."); });

    // The backup record becomes current; the last location starts the dialogs.
    GetPathData(std::string(code) + "-B", "", "", false, pathTab_);
    const std::string lastPath = pathTab_.FieldText(kPfPath);

    if (action == baRestore)
        return Restore(code, dataDir, location, lastPath);
    if (location == blFloppyDrive)
        return BackupToFloppy(code, dataDir);
    return BackupToHardDrive(code, dataDir, lastPath);
}

std::string TBackupActions::DataFolder(std::string_view code)
{
    const TProduct* product = FindProduct(code);
    // Reading whichever record happens to be current would back up (or
    // restore into) another product's folder.
    if (product == nullptr || !GetPathData(code, "", "", false, pathTab_))
        throw Exception("Cannot find product in table. Contact support.");
    std::string dataDir = IncludeTrailingBackslash(pathTab_.FieldText(kPfPath));
    const std::string connectFile = dataDir + std::string(product->ConnectFile);
    if (FileExists(connectFile)) {
        const std::string value = TIniFile(connectFile).ReadString("Connect", "DataDir", "");
        if (!value.empty())
            dataDir = IncludeTrailingBackslash(value);
    }
    return dataDir;
}

void TBackupActions::RequireDataFolder(std::string_view code, const std::string& dataDir)
{
    const std::string folder = ExcludeTrailingBackslash(dataDir);
    if (!DirectoryExists(folder))
        throw Exception("The data folder " + folder + " of " + std::string(FindProduct(code)->Caption) +
                        " does not exist");
}

bool TBackupActions::HasDataFiles(const std::string& dataDir)
{
    for (std::string_view mask : kDataMasks) {
        TSearchRec rec;
        const bool found = FindFirst(dataDir + std::string(mask), 0, rec) == 0;
        FindClose(rec);
        if (found)
            return true;
    }
    return false;
}

bool TBackupActions::NoDataFiles(const std::string& dataDir)
{
    if (HasDataFiles(dataDir))
        return false;
    ui_.ShowError("No data files found in " + ExcludeTrailingBackslash(dataDir));
    Status("Action Aborted.");
    return true;
}

bool TBackupActions::RecordBackup(std::string_view code, const std::string& location)
{
    // The archive is complete; a record that could not be stored would
    // show the previous backup as the last one, so it is said.
    try {
        StorePathData(std::string(code) + "-B", location, FormatDateTime("mm/dd/yyyy hh:nn:ss", Now()), pathTab_);
        return true;
    } catch (const std::exception& e) {
        ui_.ShowError("The backup is complete, but the table " + pathTab_.Name() + " could not record it: " + e.what());
        return false;
    }
}

void TBackupActions::WriteArchive(TZpZipper& zipper, const std::string& fileName, const std::string& baseDir,
                                  const std::string& tempDir, const std::string& dataDir)
{
    TZipperClose close(zipper, abandon_);
    zipper.SetAutoSave(false);
    zipper.SetBaseDirectory(baseDir);
    zipper.SetFileName(fileName);
    zipper.SetPassword("");
    zipper.SetSpanningThreshold(0);
    zipper.SetTempDirectory(tempDir);
    zipper.SetCompressionThreads(CompressionThreads());
    for (std::string_view mask : kDataMasks)
        zipper.IncludeFiles(dataDir + std::string(mask), 0);
    zipper.Close();
}

TActionOutcome TBackupActions::BackupToFloppy(std::string_view code, const std::string& dataDir)
{
    // Checked before the first disk is erased.
    RequireDataFolder(code, dataDir);
    if (NoDataFiles(dataDir))
        return aoFailed;
    BlankDiskCount = 0;
    if (!AskForBlankDisk())
        return aoCancelled;

    const std::string letter = Letter();
    const std::string written = letter + ":\\" + std::string(code) + ".zip";
    WriteArchive(ZpZipper1, written, dataDir, dataDir, dataDir);
    // The last disk is taken out once the message shows.
    if (!SyncFile(written) || !SyncFolder(letter + ":\\"))
        throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + written);
    return ReportBackup(code, letter + ":\\", "Backup Complete.", {});
}

TActionOutcome TBackupActions::BackupToHardDrive(std::string_view code, const std::string& dataDir,
                                                 const std::string& lastPath)
{
    SaveDialog2.Title = "Where should the backup file be placed?";
    SaveDialog2.InitialDir = lastPath;
    SaveDialog2.FileName = std::string(code) + ".zip";
    if (!ui_.Execute(SaveDialog2))
        return aoCancelled;
    const std::string archive = SaveDialog2.FileName;
    ui_.SetCursor(crHourGlass);

    // The last good backup stays until the new one is complete, on stable
    // storage and read back whole: the new archive is written in a work
    // folder beside it and then put in its place in one step. A failure
    // (disk full, a read error, a cancel, a bad read-back) removes it.
    const std::string ext = ExtractFileExt(archive);
    if (!SameFileName(ext, ".zip") && !SameFileName(ext, ".jar"))
        throw EZpUnhandledType();
    RequireDataFolder(code, dataDir);
    if (NoDataFiles(dataDir) || !RoomBeside(archive, dataDir))
        return aoFailed;

    const std::string prefix = archive + ".part-";
    TDurableReplace::RemoveAbandoned(prefix, archive);
    TDurableReplace work(prefix, archive);
    const std::string partial = work.Path() + "\\" + ExtractFileName(archive);
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(archive));
    WriteArchive(ZpZipper2, partial, folder, work.Path(), dataDir);
    if (BeforeReadBack)
        BeforeReadBack(partial);
    ReadBack(partial);
    const TKeptBackup kept = CommitArchive(work, partial, archive);

    std::string text = "Backup Complete.";
    TSearchRec rec;
    if (FindFirst(archive, faAnyFile, rec) == 0)
        text += " " + std::to_string(rec.Size) + " bytes.";
    FindClose(rec);
    return ReportBackup(code, folder, text, kept);
}

TBackupActions::TKeptBackup TBackupActions::CommitArchive(TDurableReplace& work, const std::string& partial,
                                                          const std::string& archive)
{
    // A read-only or hidden archive is not replaced, as on the file system
    // the archive comes from.
    const int attr = FileGetAttr(archive);
    if (attr >= 0 && (attr & (faReadOnly | faHidden | faDirectory)))
        throw EZpException(ZpFormatMessage(zmcMoveFile, {partial, archive}), zmcMoveFile);

    // The archive it replaces becomes an earlier one, in the same step.
    const TArchiveFacts previous = ArchiveFactsOf(archive);
    TKeptBackup kept;
    kept.Why = WorseThan(previous, ArchiveFactsOf(partial));
    const int keep = KeepBackups();
    if (previous.Exists && (keep > 0 || !kept.Why.empty())) {
        kept.Name = GenerationName(archive, previous.MadeAt);
        work.AddKept(archive, kept.Name);
    }
    work.Add(ExtractFileName(archive), archive);
    work.Commit();
    PruneGenerations(archive, keep, kept.Why.empty() ? std::string() : kept.Name);
    return kept;
}

std::string TBackupActions::WorseThan(const TArchiveFacts& previous, const TArchiveFacts& made) const
{
    if (!skipped_.empty())
        return "left files out";
    if (!previous.Readable)
        return {};
    if (made.Entries < previous.Entries)
        return "holds fewer files (" + std::to_string(made.Entries) + ") than the previous one (" +
               std::to_string(previous.Entries) + ")";
    if (made.Bytes * 2 < previous.Bytes)
        return "is less than half the size of the previous one";
    return {};
}

bool TBackupActions::RoomBeside(const std::string& archive, const std::string& dataDir)
{
    // On a removable medium the new archive is written beside the old one
    // too; the data's own size is a bound the compressed archive stays
    // within (stored entries and headers aside), so a medium with less free
    // room is refused before anything is written or deleted.
    const std::string drive = ExtractFileDrive(ExpandFileName(archive));
    if (GetDriveType(drive + "\\") != dtRemovable)
        return true;
    int64_t need = 65536;
    for (std::string_view mask : kDataMasks) {
        TSearchRec rec;
        for (int rc = FindFirst(dataDir + std::string(mask), 0, rec); rc == 0; rc = FindNext(rec))
            need += rec.Size + 1024;
        FindClose(rec);
    }
    int64_t free = 0;
    int64_t total = 0;
    if (!GetDiskFreeSpaceEx(drive + "\\", &free, &total, nullptr) || free >= need)
        return true;
    ui_.ShowError("There is no room on drive " + drive + " for the new backup beside the old one (" +
                  std::to_string(need) + " bytes needed, " + std::to_string(free) +
                  " free). Nothing was written or deleted; use a medium with more room.");
    Status("Action Aborted.");
    return false;
}

TActionOutcome TBackupActions::ReportBackup(std::string_view code, const std::string& location,
                                            const std::string& status, const TKeptBackup& kept)
{
    FinishProgress();
    Status(status);
    if (!RecordBackup(code, location))
        return aoFailed;
    const TProduct* product = FindProduct(code);
    ui_.SetLabelText(product->BkupLabelName, pathTab_.FieldText(kPfFileName));
    ui_.SetLabelText(product->LocLabelName, pathTab_.FieldText(kPfPath));
    ui_.ShowInformation("Backup Complete");
    // A file left out is no part of the backup the user now relies on.
    if (!skipped_.empty())
        ui_.ShowInformation(LeftOutText(skipped_));
    if (!kept.Why.empty() && !kept.Name.empty())
        ui_.ShowInformation("The previous backup was kept as \"" + ExtractFileName(kept.Name) + "\": this one " +
                            kept.Why + ".");
    return aoCompleted;
}

TActionOutcome TBackupActions::ReportRestore(std::string_view code, const std::string& folder, size_t restored)
{
    FinishProgress();
    if (skipped_.empty()) {
        Status("Restore Complete.");
        return aoCompleted;
    }
    Status("Restore Complete; entries refused.");
    ui_.ShowInformation(
        std::to_string(restored) + " data files were restored into " + folder + ". " +
        (skipped_.size() == 1 ? std::string("One entry was") : std::to_string(skipped_.size()) + " entries were") +
        " refused, not being data files of " + std::string(FindProduct(code)->Caption) + ":" + NamedList(skipped_));
    return aoCompleted;
}

void TBackupActions::ReadBack(const std::string& partial)
{
    // Every entry decoded and its CRC checked, as the archive test does; the
    // first failure is the backup's. Every core decodes where there are more.
    if (const int threads = CompressionThreads(); threads >= 2) {
        const std::vector<TZpEntryFault> faults = ZpCheckEntries(partial, threads);
        if (!faults.empty())
            throw EZpZipBadCRC(faults.front().Message + ": " + faults.front().Name);
        return;
    }
    TZpUnZipper reader;
    reader.UiPort = &ui_;
    std::string failure;
    reader.OnProcessItemFailure = [&failure](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType,
                                             TZpErrorClass, int code) {
        if (failure.empty())
            failure = ItemFailureReason(sender, code) + ": " + item.FileName();
    };
    reader.SetFileName(partial);
    const int raised = reader.TestMatching("*.*");
    reader.SetFileName("");
    if (!failure.empty() || raised > 0)
        throw EZpZipBadCRC(failure.empty() ? std::string(ZpMessageText(zmcBadCRC)) : failure);
}

bool TBackupActions::ChooseRestoreArchive(std::string_view code, TBackupLocation location, const std::string& lastPath,
                                          std::string& archive)
{
    if (location == blFloppyDrive) {
        archive = Letter() + ":\\" + std::string(code) + ".zip";
        return true;
    }
    OpenDialog1.Title = "Please locate the backup file to be restored";
    OpenDialog1.InitialDir = lastPath;
    OpenDialog1.FileName = std::string(code) + ".zip";
    if (!ui_.Execute(OpenDialog1))
        return false;
    archive = OpenDialog1.FileName;
    return true;
}

TActionOutcome TBackupActions::Restore(std::string_view code, const std::string& dataDir, TBackupLocation location,
                                       const std::string& lastPath)
{
    std::string archive;
    if (!ChooseRestoreArchive(code, location, lastPath, archive))
        return aoCancelled;
    if (!FileExists(archive)) {
        ui_.ShowError("Cannot find backup file \"" + archive + "\".");
        return aoFailed;
    }
    if (ui_.MessageDlg("Would you like \"" + archive + "\" restored?", mtConfirmation, {mbYes, mbNo, mbCancel}) !=
        mrYes)
        return aoCancelled;

    ui_.SetCursor(crHourGlass);
    RequireDataFolder(code, dataDir);
    const std::string folder = ExcludeTrailingBackslash(dataDir);

    // Every entry is extracted into a work folder inside the data folder
    // and checked first; the data folder changes only when all are in, in
    // one journaled step (a kill is finished by the next start).
    const std::string prefix = dataDir + std::string(code) + ".restore-";
    TDurableReplace::RemoveAbandoned(prefix, folder);
    TDurableReplace work(prefix, folder);
    if (!ExtractIntoWork(code, dataDir, archive, work))
        return aoFailed;
    const size_t restored = PutRestoredInPlace(work, dataDir);
    ui_.SetCursor(crDefault);
    return ReportRestore(code, folder, restored);
}

bool TBackupActions::ExtractIntoWork(std::string_view code, const std::string& dataDir, const std::string& archive,
                                     TDurableReplace& work)
{
    const std::string folder = ExcludeTrailingBackslash(dataDir);
    refused_.clear();
    size_t failedFrom = 0;
    try {
        ZpUnZipper1.SetBaseDirectory(work.Path());
        ZpUnZipper1.SetFileName(archive);
        ZpUnZipper1.SetTempDirectory(work.Path());
        if (RefuseForeignEntries(code, dataDir, archive)) {
            refused_.clear();
            return false;
        }
        failedFrom = skipped_.size();
        ZpUnZipper1.ExtractMatching("*.*");
    } catch (const std::exception& e) {
        refused_.clear();
        throw Exception(std::string(e.what()) + "\r\nNothing was changed in " + folder + ".");
    }
    refused_.clear();
    if (skipped_.size() == failedFrom)
        return true;
    const std::vector<TSkippedFile> failed(skipped_.begin() + long(failedFrom), skipped_.end());
    Status("Restore Failed.");
    ui_.ShowError("Nothing was changed in " + folder + ": " +
                  (failed.size() == 1 ? std::string("one entry") : std::to_string(failed.size()) + " entries") +
                  " of \"" + archive + "\" could not be restored:" + NamedList(failed));
    return false;
}

size_t TBackupActions::PutRestoredInPlace(TDurableReplace& work, const std::string& dataDir)
{
    // An existing file keeps its spelling, as a replaced file does.
    std::map<std::string, std::string> present;
    TSearchRec rec;
    for (int rc = FindFirst(dataDir + "*.*", faAnyFile & ~faDirectory, rec); rc == 0; rc = FindNext(rec))
        present[UpperCase(rec.Name)] = rec.Name;
    FindClose(rec);
    std::vector<std::string> staged;
    for (int rc = FindFirst(work.Path() + "\\*.*", faAnyFile & ~faDirectory, rec); rc == 0; rc = FindNext(rec))
        if (!rec.Name.starts_with(".vorn-"))
            staged.push_back(rec.Name);
    FindClose(rec);
    for (const std::string& name : staged) {
        const auto old = present.find(UpperCase(name));
        work.Add(name, dataDir + (old == present.end() ? name : old->second));
    }
    work.Commit();
    return staged.size();
}

const TProduct* TBackupActions::OwnerOfEntries(std::string_view code, const std::vector<std::string>& ours,
                                               const std::vector<TStoredEntry>& entries)
{
    std::vector<std::pair<const TProduct*, std::vector<std::string>>> others;
    for (const TProduct& product : ProductList) {
        if (product.Code == code)
            continue;
        try {
            others.emplace_back(&product, StoredParts(ExcludeTrailingBackslash(DataFolder(product.Code))));
        } catch (const std::exception&) {
            // A product not located here owns no folder to compare with.
        }
    }
    for (const TStoredEntry& e : entries)
        if (!e.Parts.empty() && !StoredIn(e.Parts, ours))
            for (const auto& [product, folder] : others)
                if (e.Parts == folder)
                    return product;
    return nullptr;
}

bool TBackupActions::RefuseForeignEntries(std::string_view code, const std::string& dataDir, const std::string& archive)
{
    // Only what a backup of this product holds is written: its data files,
    // stored without a folder or under its data folder. Another product's
    // archive is refused whole.
    const std::vector<std::string> ours = StoredParts(ExcludeTrailingBackslash(dataDir));
    std::vector<TStoredEntry> entries;
    for (int i = 0; i < ZpUnZipper1.Count(); ++i) {
        TZpArchiveItem& item = ZpUnZipper1.Item(i);
        const std::string stored = item.FileName();
        const size_t slash = stored.find_last_of("/\\");
        entries.push_back({&item, slash == std::string::npos ? stored : stored.substr(slash + 1),
                           StoredParts(slash == std::string::npos ? "" : stored.substr(0, slash))});
    }
    const std::string caption(FindProduct(code)->Caption);
    if (const TProduct* owner = OwnerOfEntries(code, ours, entries)) {
        ui_.ShowError("\"" + archive + "\" holds the data of " + std::string(owner->Caption) + ", not of " + caption +
                      ". Nothing was changed in " + ExcludeTrailingBackslash(dataDir) + ".");
        Status("Action Aborted.");
        return true;
    }
    for (const TStoredEntry& e : entries) {
        const bool dots = std::any_of(e.Parts.begin(), e.Parts.end(), [](const std::string& p) { return p == ".."; });
        const bool data = !e.Name.empty() && e.Name[0] != '.' && !dots && StoredIn(e.Parts, ours) &&
                          std::any_of(std::begin(kDataMasks), std::end(kDataMasks),
                                      [&](std::string_view mask) { return MatchesMask(e.Name, std::string(mask)); });
        if (!data) {
            refused_.insert(e.Item);
            skipped_.push_back({e.Item->FileName(), "not a data file of " + caption});
            if (OnFileSkipped)
                OnFileSkipped(skipped_.back());
        }
    }
    return false;
}

void TBackupActions::ZpZipper1RequestBlankDisk(bool& abort) { abort = !AskForBlankDisk(); }

bool TBackupActions::AskForBlankDisk()
{
    // The writer knows which disk it wants: after a disk refused for want
    // of room it asks for the same number again.
    const TZpZipArchive* archive = ZpZipper1.ZipArchive();
    if (archive && archive->BlankDiskNumber > 0)
        BlankDiskCount = archive->BlankDiskNumber;
    else
        ++BlankDiskCount;
    ui_.SetCursor(crDefault);

    const std::string letter = Letter();
    if (RefuseFixedDrive(letter)) {
        Status("Action Aborted.");
        return false;
    }
    if (BlankDiskCount == 1)
        diskSet_.Clear();
    for (;;) {
        if (ui_.MessageDlg("Please insert disk " + std::to_string(BlankDiskCount) + " for backup.", mtInformation,
                           {mbOK, mbCancel}) != mrOk) {
            Status("Action Aborted.");
            return false;
        }
        if (!RefuseDiskOfTheSet(letter))
            break;
    }
    ui_.SetCursor(crHourGlass);
    Status("Clearing diskette contents ...");
    EraseDiskette(letter);
    diskSet_.Taken(letter, BlankDiskCount);
    Status("Writing to diskette ...");
    return true;
}

bool TBackupActions::RefuseFixedDrive(const std::string& letter)
{
    // The erase empties the drive's root: only a diskette drive may be named.
    if (GetDriveType(letter + ":\\") == dtRemovable)
        return false;
    ui_.ShowError("Drive " + letter +
                  ": is not a removable drive. A diskette backup erases the disk in the drive, so it is only "
                  "written to a diskette drive; please correct the floppy drive letter.");
    return true;
}

bool TBackupActions::RefuseDiskOfTheSet(const std::string& letter)
{
    // A disk asked for again under its own number (too little room) is the
    // same disk, not one of the set.
    const int held = diskSet_.NumberInDrive(letter);
    if (held == 0 || held >= BlankDiskCount)
        return false;
    std::string label;
    const bool labelled = GetVolumeLabel(letter + ":\\", label) && !label.empty();
    ui_.ShowError("The disk in drive " + letter + ": is disk " + std::to_string(held) + " of this backup" +
                  (labelled ? " (" + label + ")" : std::string()) + " and is not erased. Please insert disk " +
                  std::to_string(BlankDiskCount) + ".");
    return true;
}

void TBackupActions::EraseDiskette(const std::string& letter)
{
    // One entry at a time from the top of the root, until the root is empty
    // or an entry will not go (a folder, a read-only file): folders are
    // never entered.
    for (;;) {
        TSearchRec rec;
        const bool found = FindFirst(letter + ":\\*.*", faAnyFile, rec) == 0;
        const std::string name = rec.Name;
        FindClose(rec);
        if (!found || !DeleteFile(letter + ":\\" + name))
            break;
    }
}

void TBackupActions::ZpZipper1RequestImage(int imageNumber, std::string&, bool& abort)
{
    abort = !AskForDisk(imageNumber);
}

bool TBackupActions::AskForDisk(int number)
{
    ui_.SetCursor(crDefault);
    const bool given = ui_.MessageDlg("Please insert disk #" + std::to_string(number) + " of the backup set.",
                                      mtConfirmation, {mbOK, mbCancel}) != mrCancel;
    ui_.SetCursor(crHourGlass);
    return given;
}

void TBackupActions::ZpZipper1ArchiveItemProgress(TZpArchiveItem& item, int, bool&) { ShowItemName(item); }

void TBackupActions::ShowItemName(TZpArchiveItem& item) { ui_.SetLabelText(kFileLabel, ShownName(item.FileName())); }

void TBackupActions::ReportProgress(TZpBaseBrowser& sender, TZpArchiveItem& item, int percent)
{
    // The whole is what the component holds when it first reports: every
    // item of the new archive, or of the archive restored. The engine does
    // not report every item (a small one may pass in silence), so an item's
    // place in the list says what went before it.
    if (progress_.browser != &sender) {
        progress_ = {};
        progress_.browser = &sender;
        for (int i = 0; i < sender.Count(); ++i) {
            progress_.before[&sender.Item(i)] = progress_.total;
            progress_.total += ItemBytes(sender.Item(i));
        }
    }
    if (item.FileName() != progress_.item) {
        const auto place = progress_.before.find(&item);
        progress_.finished = place != progress_.before.end() ? place->second : progress_.finished + progress_.itemSize;
        progress_.item = item.FileName();
        progress_.itemSize = ItemBytes(item);
    }
    const int64_t done = progress_.finished + progress_.itemSize * std::clamp(percent, 0, 100) / 100;
    ui_.Progress(progress_.item, std::min(done, progress_.total), progress_.total);
}

void TBackupActions::FinishProgress()
{
    // Small items pass without a report: a finished action says it is whole.
    if (progress_.total > 0)
        ui_.Progress(progress_.item, progress_.total, progress_.total);
}

void TBackupActions::Status(std::string_view text) { ShowStatus(ui_, text); }

std::string TBackupActions::Letter() { return FloppyLetter ? FloppyLetter() : std::string("A"); }

void TBackupActions::Skip(TZpArchiveItem& item, const std::string& reason)
{
    skipped_.push_back({item.FileName(), reason});
    if (OnFileSkipped)
        OnFileSkipped(skipped_.back());
}
