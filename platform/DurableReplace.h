// The one way the program replaces a user's files (an archive, a data
// folder's files): the new files are written in a locked work folder beside
// the targets, on the same file system, synced, and only then renamed into
// place, after which the target folders are synced. A kill or a power cut
// at any moment leaves every target old or every target new.
//
// Work folder: PREFIX + a number, holding the marker `.vorn-work`
// ("vorn-work 1", then the owner, e.g. the archive's Windows path) and the
// staged files. It is locked (flock) while its run lives, and listed in the
// machine folder as `work/NUMBER-PID.ref` (its host path, one line) so that
// the next start of the program finds it. The `.ref` is synced before the
// folder is made, the marker and the folder's name before anything is
// staged: a cut leaves no folder unlisted, and a folder whose marker it cut
// short holds nothing else (the next start removes it).
//
// Journal `.vorn-journal` in the work folder, written whole and synced
// before the first rename:
//   vorn-journal 1
//   STAGED-NAME        a file of the work folder
//   TARGET-HOST-PATH   where it goes
//   ...                (one pair of lines per file)
//   end
// Inside a line "%" is written "%25" and a newline "%0A". A journal without its
// "end" line was never acted on. Finishing a journal renames each staged file
// that is still there onto its target, syncs the target folders, and removes
// the journal, the work folder and its `.ref`; it is safe to repeat.
#pragma once

#include <string>
#include <vector>

#include "platform/PlatformError.h"

class TDurableReplace {
public:
    // Makes, marks, locks and lists a new work folder named prefix + a
    // number (Windows path). Raises EInOutError naming the folder of prefix
    // when it cannot: "The folder X does not exist" (or "cannot be written").
    TDurableReplace(const std::string& prefix, const std::string& owner);
    // Removes the work folder with whatever is still staged in it, unless a
    // commit stopped half way (then the next start finishes it).
    ~TDurableReplace();
    TDurableReplace(const TDurableReplace&) = delete;
    TDurableReplace& operator=(const TDurableReplace&) = delete;

    // Windows path of the work folder, without a trailing "\".
    const std::string& Path() const { return path_; }
    // The staged file `name` (written and closed in the work folder) is to
    // replace `target` (Windows path, same file system).
    void Add(const std::string& name, const std::string& target);
    // The existing file (Windows path) is to take the name `target` too, in
    // the same commit (an earlier archive kept under its own name): a second
    // link to it is staged, so the file is never without a name.
    void AddKept(const std::string& existing, const std::string& target);
    // How many files are staged.
    size_t Count() const { return swaps_.size(); }
    // Syncs the staged files, journals the swaps, renames each into place,
    // syncs the target folders and drops the journal. Raises EInOutError:
    // before the first rename nothing has changed.
    void Commit();

    // The work folders of prefix that killed runs left: removed when this
    // program made them for owner (marker), no running process holds them,
    // and they hold nothing but plain files. Links and other folders are
    // never entered. A journal found is finished first. A folder whose
    // marker a cut left short goes when it holds nothing but that marker.
    static void RemoveAbandoned(const std::string& prefix, const std::string& owner);

private:
    struct TSwap {
        std::string Name;
        std::string TargetHost;
    };
    std::string path_;
    std::string hostPath_;
    std::string refPath_;
    int dirFd_ = -1; // holds the lock
    std::vector<TSwap> swaps_;
    bool interrupted_ = false;
};

// At program start, before anything else: finishes every swap a killed run
// left half done and removes the work folders no running process holds.
// Returns one line for each swap finished, for the user.
std::vector<std::string> FinishInterruptedReplaces();

// A test seam: with VORN_KILL_AT_STEP=N in the environment the process
// kills itself (SIGKILL) at its Nth step (a staged file added, the journal
// written, each rename, the folders synced).
void DurableReplaceStep();
