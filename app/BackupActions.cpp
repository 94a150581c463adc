#include "app/BackupActions.h"

#include "app/ProductLock.h"
#include "app/Products.h"
#include "app/SettingsStore.h"
#include "platform/DosAttr.h"
#include "platform/Drives.h"
#include "platform/FileLock.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/LocalTime.h"
#include "platform/ShownText.h"
#include "platform/StableStorage.h"
#include "platform/WinPath.h"

#include <random>
#include "zip/ZipComponentBase.h"
#include "zip/deflate/Errors.h"

namespace {

// The product's data files: fixed masks, data folder only, plain files.
constexpr std::string_view kDataMasks[] = {"*.ad*", "*.db", "*.px", "*.mb", "*.x*", "*.y*", "*.val"};

constexpr std::string_view kFileLabel = "LblFile";

// Attributes that stop a file being replaced; a confirmed restore lifts
// them and the archive's own attributes are set afterwards.
constexpr int kReplaceBlockers = faReadOnly | faHidden | faSysFile;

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

// How many left-out files the information box names one by one.
constexpr size_t kLeftOutNamed = 10;

// Where a hard-drive backup writes until its archive is complete: a folder
// beside the archive, named after it, locked while the backup runs. The
// partial archive and the compressor's swap file both live in it, so a run
// killed at any moment leaves one folder, which the next backup of the same
// archive removes unless a running backup still holds it. Two backups of
// one archive at once each have their own.
class TWorkFolder {
public:
    explicit TWorkFolder(const std::string& archive)
    {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string path = Prefix(archive) + std::to_string(random() % 100000000);
            if (!CreateDir(path))
                continue;
            lock_ = TFileLock::TryTake(path);
            // A cleaner that took it first has removed it or is removing it.
            if (lock_ && DirectoryExists(path)) {
                path_ = path;
                return;
            }
            lock_.reset();
        }
        throw EZpException(ZpFormatMessage(zmcMoveFile, {archive, Prefix(archive)}), zmcMoveFile);
    }
    ~TWorkFolder() { Empty(path_); }
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;

    const std::string& Path() const { return path_; }

    // The folders killed runs left beside the archive.
    static void RemoveAbandoned(const std::string& archive)
    {
        const std::string folder = ExtractFilePath(archive);
        std::vector<std::string> found;
        TSearchRec rec;
        for (int rc = FindFirst(Prefix(archive) + "*", faDirectory, rec); rc == 0; rc = FindNext(rec))
            if ((rec.Attr & faDirectory) && rec.Name != "." && rec.Name != "..")
                found.push_back(folder + rec.Name);
        FindClose(rec);
        for (const std::string& path : found)
            if (auto lock = TFileLock::TryTake(path))
                Empty(path);
    }

private:
    static std::string Prefix(const std::string& archive) { return archive + ".part-"; }

    static void Empty(const std::string& path)
    {
        if (path.empty())
            return;
        std::vector<std::string> names;
        TSearchRec rec;
        for (int rc = FindFirst(path + "\\*.*", faAnyFile & ~faDirectory, rec); rc == 0; rc = FindNext(rec))
            names.push_back(rec.Name);
        FindClose(rec);
        for (const std::string& name : names)
            DeleteFile(path + "\\" + name);
        RemoveDir(path);
    }

    std::string path_;
    std::unique_ptr<TFileLock> lock_;
};

// The names of what a backup left out, for the information box.
std::string LeftOutText(const std::vector<TSkippedFile>& skipped)
{
    std::string text = skipped.size() == 1 ? "One file was left out of the backup:"
                                           : std::to_string(skipped.size()) + " files were left out of the backup:";
    for (size_t i = 0; i < skipped.size() && i < kLeftOutNamed; ++i)
        text += "\n" + ShownName(skipped[i].Name) + " (" + skipped[i].Reason + ")";
    if (skipped.size() > kLeftOutNamed)
        text += "\n... and " + std::to_string(skipped.size() - kLeftOutNamed) + " more.";
    return text + "\nClose the product and back it up again to include them.";
}

} // namespace

TBackupActions::TBackupActions(TUiPort& ui, TDbTable& pathTab) : ui_(ui), pathTab_(pathTab)
{
    SaveDialog2 = {"SaveDialog2", fdSave, "", "Backup Files|*.zip", "ZIP", "", ""};
    OpenDialog1 = {"OpenDialog1", fdOpen, "", "Backup Files|*.zip", "", "", ""};
    FloppyLetter = [] { return std::string("A"); };

    auto progress = [this](TZpBaseBrowser&, TZpArchiveItem& item, int percent, bool& abort) {
        ZpZipper1ArchiveItemProgress(item, percent, abort);
    };
    auto image = [this](int number, std::string& name, bool& abort) { ZpZipper1RequestImage(number, name, abort); };
    auto skipped = [this](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType, TZpErrorClass, int code) {
        const std::string reason = sender.Archive() && !sender.Archive()->LastItemErrorMessage.empty()
                                       ? sender.Archive()->LastItemErrorMessage
                                       : std::string(ZpMessageText(code));
        Skip(item, reason);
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
    ZpZipper1.OnRequestBlankDisk = [this](bool& abort) { ZpZipper1RequestBlankDisk(abort); };
    ZpUnZipper1.OnArchiveItemProgress = progress;
    ZpUnZipper1.OnRequestImage = image;
    ZpUnZipper1.OnProcessItemFailure = [this, skipped](TZpBaseBrowser& sender, TZpArchiveItem& item,
                                                       TZpProcessType type, TZpErrorClass errorClass, int code) {
        // A file made writable for an item that then failed keeps what it
        // had, its attributes included.
        const std::string target = IncludeTrailingBackslash(ZpUnZipper1.BaseDirectory()) +
                                   ExtractFileName(item.FileName());
        for (const auto& [name, attr] : unlocked_)
            if (SameFileName(name, target))
                FileSetAttr(name, attr);
        skipped(sender, item, type, errorClass, code);
    };
    ZpUnZipper1.OnConfirmOverwrite = [this](std::string& name, bool&) {
        const int attr = FileGetAttr(name);
        if (attr >= 0 && (attr & kReplaceBlockers) && !(attr & faDirectory)) {
            unlocked_.emplace_back(name, attr);
            FileSetAttr(name, attr & ~kReplaceBlockers);
        }
    };
    ZpUnZipper1.UiPort = &ui_;
}

TActionOutcome TBackupActions::BackRest(std::string_view code, TBackupAction action, TBackupLocation location)
{
    TCursorReset cursor(ui_);
    skipped_.clear();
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

void TBackupActions::IncludeDataFiles(TZpZipper& zipper, const std::string& dataDir)
{
    for (std::string_view mask : kDataMasks)
        zipper.IncludeFiles(dataDir + std::string(mask), 0);
}

TActionOutcome TBackupActions::BackupToFloppy(std::string_view code, const std::string& dataDir)
{
    BlankDiskCount = 0;
    bool abort = false;
    ZpZipper1RequestBlankDisk(abort);
    if (abort)
        return aoCancelled;

    const std::string letter = Letter();
    TZipperClose close(ZpZipper1, abandon_);
    ZpZipper1.SetAutoSave(false);
    ZpZipper1.SetBaseDirectory(dataDir);
    ZpZipper1.SetFileName(letter + ":\\" + std::string(code) + ".zip");
    ZpZipper1.SetPassword("");
    ZpZipper1.SetSpanningThreshold(0);
    ZpZipper1.SetTempDirectory(dataDir);
    IncludeDataFiles(ZpZipper1, dataDir);
    ZpZipper1.Close();
    // The last disk is taken out once the message shows.
    const std::string written = letter + ":\\" + std::string(code) + ".zip";
    if (!SyncFile(written) || !SyncFolder(letter + ":\\"))
        throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + written);

    Status("Backup Complete.");
    SetPathData(std::string(code) + "-B", letter + ":\\", FormatDateTime("mm/dd/yyyy hh:nn:ss", Now()), pathTab_);
    ShowResult(code);
    return aoCompleted;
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
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(archive));
    ui_.SetCursor(crHourGlass);

    // The last good backup stays until the new one is complete, on stable
    // storage and read back whole: the new archive is written in a work
    // folder beside it and then put in its place in one step. A failure
    // (disk full, a read error, a cancel, a bad read-back) removes it.
    const std::string ext = ExtractFileExt(archive);
    if (!SameFileName(ext, ".zip") && !SameFileName(ext, ".jar"))
        throw EZpUnhandledType();
    // A set spanned over removable media cannot be renamed in one step:
    // there the old file goes first, as the dialog's answer said, and the
    // set is not read back (that would need every disk again).
    const bool removable = GetDriveType(ExtractFileDrive(ExpandFileName(archive)) + "\\") == dtRemovable;
    if (removable) {
        if (FileExists(archive))
            DeleteFile(archive);
        try {
            TZipperClose close(ZpZipper2, abandon_);
            ZpZipper2.SetAutoSave(false);
            ZpZipper2.SetBaseDirectory(folder);
            ZpZipper2.SetFileName(archive);
            ZpZipper2.SetPassword("");
            ZpZipper2.SetSpanningThreshold(0);
            ZpZipper2.SetTempDirectory(folder);
            IncludeDataFiles(ZpZipper2, dataDir);
            ZpZipper2.Close();
        } catch (...) {
            if (FileExists(archive))
                DeleteFile(archive);
            throw;
        }
        if (!SyncFile(archive) || !SyncFolder(ExtractFilePath(archive)))
            throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + archive);
    } else {
        TWorkFolder::RemoveAbandoned(archive);
        TWorkFolder work(archive);
        const std::string partial = work.Path() + "\\" + ExtractFileName(archive);
        {
            TZipperClose close(ZpZipper2, abandon_);
            ZpZipper2.SetAutoSave(false);
            ZpZipper2.SetBaseDirectory(folder);
            ZpZipper2.SetFileName(partial);
            ZpZipper2.SetPassword("");
            ZpZipper2.SetSpanningThreshold(0);
            ZpZipper2.SetTempDirectory(work.Path());
            IncludeDataFiles(ZpZipper2, dataDir);
            ZpZipper2.Close();
        }
        if (!SyncFile(partial))
            throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + partial);
        if (BeforeReadBack)
            BeforeReadBack(partial);
        ReadBack(partial);
        if (!ReplaceFile(partial, archive))
            throw EZpException(ZpFormatMessage(zmcMoveFile, {partial, archive}), zmcMoveFile);
        if (!SyncFolder(folder.empty() ? ExtractFilePath(archive) : folder))
            throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + folder);
    }

    std::string text = "Backup Complete.";
    TSearchRec rec;
    if (FindFirst(archive, faAnyFile, rec) == 0)
        text += " " + std::to_string(rec.Size) + " bytes.";
    FindClose(rec);
    Status(text);
    SetPathData(std::string(code) + "-B", folder, FormatDateTime("mm/dd/yyyy hh:nn:ss", Now()), pathTab_);
    ShowResult(code);
    return aoCompleted;
}

void TBackupActions::ShowResult(std::string_view code)
{
    const TProduct* product = FindProduct(code);
    ui_.SetLabelText(product->BkupLabelName, pathTab_.FieldText(kPfFileName));
    ui_.SetLabelText(product->LocLabelName, pathTab_.FieldText(kPfPath));
    ui_.ShowInformation("Backup Complete");
    // A file left out is no part of the backup the user now relies on.
    if (!skipped_.empty())
        ui_.ShowInformation(LeftOutText(skipped_));
}

void TBackupActions::ReadBack(const std::string& partial)
{
    // Every entry decoded and its CRC checked, as the archive test does; the
    // first failure is the backup's.
    TZpUnZipper reader;
    reader.UiPort = &ui_;
    std::string failure;
    reader.OnProcessItemFailure = [&failure](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType,
                                             TZpErrorClass, int code) {
        if (!failure.empty())
            return;
        const std::string reason = sender.Archive() && !sender.Archive()->LastItemErrorMessage.empty()
                                       ? sender.Archive()->LastItemErrorMessage
                                       : std::string(ZpMessageText(code));
        failure = reason + ": " + item.FileName();
    };
    reader.SetFileName(partial);
    const int raised = reader.TestMatching("*.*");
    reader.SetFileName("");
    if (!failure.empty() || raised > 0)
        throw EZpZipBadCRC(failure.empty() ? std::string(ZpMessageText(zmcBadCRC)) : failure);
}

TActionOutcome TBackupActions::Restore(std::string_view code, const std::string& dataDir, TBackupLocation location,
                                       const std::string& lastPath)
{
    std::string archive;
    if (location == blFloppyDrive) {
        archive = Letter() + ":\\" + std::string(code) + ".zip";
    } else {
        OpenDialog1.Title = "Please locate the backup file to be restored";
        OpenDialog1.InitialDir = lastPath;
        OpenDialog1.FileName = std::string(code) + ".zip";
        if (!ui_.Execute(OpenDialog1))
            return aoCancelled;
        archive = OpenDialog1.FileName;
    }
    if (!FileExists(archive)) {
        ui_.ShowError("Cannot find backup file \"" + archive + "\".");
        return aoFailed;
    }
    if (ui_.MessageDlg("Would you like \"" + archive + "\" restored?", mtConfirmation, {mbYes, mbNo, mbCancel}) !=
        mrYes)
        return aoCancelled;

    ui_.SetCursor(crHourGlass);
    unlocked_.clear();
    ZpUnZipper1.SetBaseDirectory(dataDir);
    ZpUnZipper1.SetFileName(archive);
    ZpUnZipper1.SetTempDirectory(dataDir);
    ZpUnZipper1.ExtractMatching("*.*");
    unlocked_.clear();
    // Each file was synced before it took its name; the names themselves
    // are on stable storage once the folder is.
    if (!SyncFolder(dataDir))
        throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + dataDir);
    ui_.SetCursor(crDefault);
    Status("Restore Complete.");
    return aoCompleted;
}

void TBackupActions::ZpZipper1RequestBlankDisk(bool& abort)
{
    abort = false;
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
        abort = true;
        Status("Action Aborted.");
        return;
    }
    if (BlankDiskCount == 1)
        diskSet_.Clear();
    for (;;) {
        if (ui_.MessageDlg("Please insert disk " + std::to_string(BlankDiskCount) + " for backup.", mtInformation,
                           {mbOK, mbCancel}) != mrOk) {
            abort = true;
            Status("Action Aborted.");
            return;
        }
        if (!RefuseDiskOfTheSet(letter))
            break;
    }
    ui_.SetCursor(crHourGlass);
    Status("Clearing diskette contents ...");
    EraseDiskette(letter);
    diskSet_.Taken(letter, BlankDiskCount);
    Status("Writing to diskette ...");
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
    ui_.SetCursor(crDefault);
    if (ui_.MessageDlg("Please insert disk #" + std::to_string(imageNumber) + " of the backup set.", mtConfirmation,
                       {mbOK, mbCancel}) == mrCancel)
        abort = true;
    ui_.SetCursor(crHourGlass);
}

void TBackupActions::ZpZipper1ArchiveItemProgress(TZpArchiveItem& item, int, bool&)
{
    ui_.SetLabelText(kFileLabel, ShownName(item.FileName()));
}

void TBackupActions::Status(std::string_view text)
{
    ui_.SetLabelText(kFileLabel, text);
    ui_.RepaintLabel(kFileLabel, text);
}

std::string TBackupActions::Letter() { return FloppyLetter ? FloppyLetter() : std::string("A"); }

void TBackupActions::Skip(TZpArchiveItem& item, const std::string& reason)
{
    skipped_.push_back({item.FileName(), reason});
    if (OnFileSkipped)
        OnFileSkipped(skipped_.back());
}
