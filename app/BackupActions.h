// The backup and restore actions behind the product buttons, and the three
// handlers the zip components' disk and progress events call.
//
// They live outside the window class and speak to the user only through
// the user-interface port (boxes, dialogs, cursor, the window's labels by
// name) and to the settings only through the path table, so the window and
// the terminal front end run the same actions. The object owns the
// components the actions drive (two zippers, the extractor, two dialogs).
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ActionReports.h"
#include "app/BackupGenerations.h"
#include "app/DiskSet.h"
#include "app/Products.h"
#include "app/TableEngine.h"
#include "platform/DurableReplace.h"
#include "platform/UiPort.h"
#include "zip/Extractor.h"
#include "zip/Zipper.h"

// The items of the window's two choices, in their order.
enum TBackupAction { baBackup, baRestore };
enum TBackupLocation { blFloppyDrive, blHardDrive };

// How an action ended. The window shows every outcome itself and needs
// none; the terminal turns it into the exit status. An error that ends an
// action is raised instead (for the general error display).
enum TActionOutcome {
    aoCompleted,
    aoCancelled, // a dialog, a disk prompt or the restore question answered so
    aoFailed, // ended with an error box of its own
};

class TBackupActions {
public:
    TBackupActions(TUiPort& ui, TDbTable& pathTab);
    TBackupActions(const TBackupActions&) = delete;
    TBackupActions& operator=(const TBackupActions&) = delete;

    // Backs the product's data files up, or restores them, as action and
    // location say. Errors of the components and the file system are raised;
    // the cursor is the default one again whatever the way out.
    TActionOutcome BackRest(std::string_view code, TBackupAction action, TBackupLocation location);

    // The zip components' events, by the design's names: AskForBlankDisk,
    // AskForDisk and ShowItemName.
    void ZpZipper1RequestBlankDisk(bool& abort);
    void ZpZipper1RequestImage(int imageNumber, std::string& imageName, bool& abort);
    void ZpZipper1ArchiveItemProgress(TZpArchiveItem& item, int progress, bool& abort);

    // Asks for the next blank disk of a diskette backup, refusing a fixed
    // drive and the set's earlier disks, and erases it. False: cancelled.
    bool AskForBlankDisk();
    // Asks for disk number of a set being read. False: cancelled.
    bool AskForDisk(int number);
    // Shows the item being worked on in the status line.
    void ShowItemName(TZpArchiveItem& item);

    // The diskette drive letter as the front end holds it now (the window's
    // EFFloppy); asked each time it is needed.
    std::function<std::string()> FloppyLetter;
    // Told of each file the running action passes over, when it happens.
    std::function<void(const TSkippedFile&)> OnFileSkipped;
    // What the latest action passed over.
    const std::vector<TSkippedFile>& Skipped() const { return skipped_; }

    // Called with a hard-drive backup's finished archive before it is read
    // back and put in place (a test damages it here).
    std::function<void(const std::string& partial)> BeforeReadBack;

    // The number of the disk asked for last.
    int BlankDiskCount = 0;
    // How long an action waits for another action on the same product.
    std::chrono::milliseconds ProductLockWait{10000};

    TZpZipper ZpZipper1; // diskette backups
    TZpZipper ZpZipper2; // hard-drive backups
    TZpUnZipper ZpUnZipper1; // restores
    TFileDialog SaveDialog2;
    TFileDialog OpenDialog1;

private:
    // The earlier archive a backup kept, and why beyond KeepBackups.
    struct TKeptBackup {
        std::string Name;
        std::string Why;
    };

    // An entry of an archive being restored: its name and stored folder.
    struct TStoredEntry {
        TZpArchiveItem* Item;
        std::string Name;
        std::vector<std::string> Parts;
    };

    std::string DataFolder(std::string_view code);
    // The other product whose data folder some entry is stored under, or null.
    const TProduct* OwnerOfEntries(std::string_view code, const std::vector<std::string>& ours,
                                   const std::vector<TStoredEntry>& entries);
    TActionOutcome BackupToFloppy(std::string_view code, const std::string& dataDir);
    TActionOutcome BackupToHardDrive(std::string_view code, const std::string& dataDir, const std::string& lastPath);
    TActionOutcome Restore(std::string_view code, const std::string& dataDir, TBackupLocation location,
                           const std::string& lastPath);
    // The data files of dataDir into a new archive fileName.
    void WriteArchive(TZpZipper& zipper, const std::string& fileName, const std::string& baseDir,
                      const std::string& tempDir, const std::string& dataDir);
    // Puts a read-back archive in place, the one it replaces kept as an
    // earlier one, in one journaled step.
    TKeptBackup CommitArchive(TDurableReplace& work, const std::string& partial, const std::string& archive);
    // The outcome of a backup or restore that completed: status line,
    // labels, boxes.
    TActionOutcome ReportBackup(std::string_view code, const std::string& location, const std::string& status,
                                const TKeptBackup& kept);
    TActionOutcome ReportRestore(std::string_view code, const std::string& folder, size_t restored);
    bool ChooseRestoreArchive(std::string_view code, TBackupLocation location, const std::string& lastPath,
                              std::string& archive);
    // Extracts every entry the product may hold into the work folder; false
    // when any failed or the archive is another product's (said why).
    bool ExtractIntoWork(std::string_view code, const std::string& dataDir, const std::string& archive,
                         TDurableReplace& work);
    // The staged files over the data folder; returns how many.
    size_t PutRestoredInPlace(TDurableReplace& work, const std::string& dataDir);
    void RequireDataFolder(std::string_view code, const std::string& dataDir);
    static bool HasDataFiles(const std::string& dataDir);
    bool NoDataFiles(const std::string& dataDir);
    bool RoomBeside(const std::string& archive, const std::string& dataDir);
    std::string WorseThan(const TArchiveFacts& previous, const TArchiveFacts& made) const;
    bool RecordBackup(std::string_view code, const std::string& location);
    bool RefuseForeignEntries(std::string_view code, const std::string& dataDir, const std::string& archive);
    void ReadBack(const std::string& partial);
    void Status(std::string_view text);
    // Tells the port how far the action has come.
    void ReportProgress(TZpBaseBrowser& sender, TZpArchiveItem& item, int percent);
    void FinishProgress();
    std::string Letter();
    bool RefuseFixedDrive(const std::string& letter);
    // Tells the user and answers true when the disk in the drive is an
    // earlier disk of the backup being written.
    bool RefuseDiskOfTheSet(const std::string& letter);
    void EraseDiskette(const std::string& letter);
    void Skip(TZpArchiveItem& item, const std::string& reason);

    TUiPort& ui_;
    TDbTable& pathTab_;
    std::vector<TSkippedFile> skipped_;
    struct TProgressCount {
        const TZpBaseBrowser* browser = nullptr; // the component reporting
        int64_t total = 0; // bytes of all its items
        std::unordered_map<const TZpArchiveItem*, int64_t> before; // bytes of the items before each
        int64_t finished = 0; // of the items before the current one
        std::string item; // the current item's name
        int64_t itemSize = 0;
    };
    TProgressCount progress_;
    TDiskSet diskSet_; // the disks the running diskette backup has taken
    // A zipper closed on a failed action drops what it holds.
    bool abandon_ = false;
    // Entries the running restore does not write.
    std::set<const TZpArchiveItem*> refused_;
};
