// Replacing files durably: a commit puts every staged file in place; a run
// killed at any step leaves the old files or (once its journal is written)
// the new ones after the next start finishes it; nothing of the work
// folder is left either way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/DurableReplace.h"
#include "platform/FileSystem.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempMachine.h"

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "C:\\Data";

void WriteFileText(const std::string& hostPath, const std::string& text)
{
    std::ofstream(hostPath, std::ios::binary) << text;
}

class DurableReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [name, text] : kOld)
            machine_.WriteFile(kFolder + "\\" + name, text);
    }

    // The files of the folder, by name.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(machine_.HostPath(kFolder)))
            files[e.path().filename().string()] = e.is_regular_file() ? ReadFileText(e.path()) : "(not a file)";
        return files;
    }

    // Stages the new files (one replaces, one is new) and commits.
    void ReplaceAll()
    {
        TDurableReplace work(kFolder + "\\DATA.restore-", kFolder);
        for (const auto& [name, text] : kNew) {
            machine_.WriteFile(work.Path() + "\\" + name, text);
            work.Add(name, kFolder + "\\" + name);
        }
        work.Commit();
    }

    const std::map<std::string, std::string> kOld{{"A.DB", "old a"}, {"B.DB", "old b"}};
    const std::map<std::string, std::string> kNew{{"A.DB", "new a"}, {"C.DB", "new c"}};
    TTempMachine machine_;
};

TEST_F(DurableReplaceTest, ACommitPutsEveryFileInPlaceAndLeavesNothingBehind)
{
    ReplaceAll();
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"A.DB", "new a"}, {"B.DB", "old b"}, {"C.DB", "new c"}}));
    EXPECT_TRUE(FinishInterruptedReplaces().empty());
    EXPECT_FALSE(fs::exists(machine_.Folder() + "/work") && !fs::is_empty(machine_.Folder() + "/work"));
}

TEST_F(DurableReplaceTest, KilledAtEachStepTheNextStartLeavesAllOldOrAllNew)
{
    const auto oldFiles = Files();
    auto newFiles = oldFiles;
    for (const auto& [name, text] : kNew)
        newFiles[name] = text;
    // Steps: two files added, the journal written, two renames, the folder
    // synced; the seventh is never reached.
    for (int step = 1; step <= 7; ++step) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("VORN_KILL_AT_STEP", std::to_string(step).c_str(), 1);
            ReplaceAll();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string when = "step " + std::to_string(step);
        EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, step < 7) << when;

        const auto told = FinishInterruptedReplaces();
        // Once the journal is written, the next start finishes the swap.
        const bool journaled = step >= 3 && step < 7;
        EXPECT_EQ(Files(), step >= 3 ? newFiles : oldFiles) << when;
        ASSERT_EQ(told.size(), journaled ? 1u : 0u) << when;
        if (journaled) {
            EXPECT_EQ(told[0], "A replacement of 2 files in C:\\Data for C:\\Data that was interrupted has been "
                               "finished.");
        }
        for (const auto& [name, text] : oldFiles)
            machine_.WriteFile(kFolder + "\\" + name, text);
        fs::remove(machine_.HostPath(kFolder + "\\C.DB"));
    }
}

// A cut while the work folder was being made leaves it unmarked or its
// marker short (never more: the marker is synced before anything is staged).
// Such a folder goes, but only when nothing else is in it and nothing is a link.
TEST_F(DurableReplaceTest, AWorkFolderACutLeftHalfMadeGoesOnlyWhenItHoldsNothingElse)
{
    const struct {
        const char* Name;
        bool Listed; // a `.ref` names it: the next start looks; else the next replace of kFolder
        std::optional<std::string> Marker;
        const char* Other; // a staged file beside the marker, or nullptr
        bool MarkerIsLink;
        bool Removed;
    } cases[] = {
        {"listed, unmarked, empty", true, std::nullopt, nullptr, false, true},
        {"listed, empty marker", true, "", nullptr, false, true},
        {"listed, marker of zeros", true, std::string(12, '\0'), nullptr, false, true},
        {"listed, first line cut", true, "vorn-wo", nullptr, false, true},
        {"listed, owner cut", true, "vorn-work 1\nC:\\Da", nullptr, false, true},
        {"listed, empty marker and a file", true, "", "A.DB", false, false},
        {"listed, unmarked with a file", true, std::nullopt, "A.DB", false, false},
        {"listed, a marker not ours", true, "my notes", nullptr, false, false},
        {"listed, marker a link", true, "", nullptr, true, false},
        {"unlisted, empty marker", false, "", nullptr, false, true},
        {"unlisted, owner cut", false, "vorn-work 1\nC:\\Da", nullptr, false, true},
        {"unlisted, unmarked, empty", false, std::nullopt, nullptr, false, false},
        {"unlisted, empty marker and a file", false, "", "A.DB", false, false},
        {"unlisted, marker a link", false, "", nullptr, true, false},
    };
    const std::string outside = machine_.Folder() + "/outside";
    WriteFileText(outside, "not ours");
    int number = 0;
    for (const auto& c : cases) {
        const std::string work = kFolder + "\\DATA.restore-" + std::to_string(++number);
        const std::string host = machine_.HostPath(work);
        fs::create_directories(host);
        if (c.MarkerIsLink)
            fs::create_symlink(outside, host + "/.vorn-work");
        else if (c.Marker)
            WriteFileText(host + "/.vorn-work", *c.Marker);
        if (c.Other)
            WriteFileText(host + "/" + c.Other, "staged");
        if (c.Listed) {
            fs::create_directories(machine_.Folder() + "/work");
            WriteFileText(machine_.Folder() + "/work/" + std::to_string(number) + "-1.ref", host + "\n");
            EXPECT_TRUE(FinishInterruptedReplaces().empty()) << c.Name;
        } else {
            TDurableReplace::RemoveAbandoned(kFolder + "\\DATA.restore-", kFolder);
        }
        EXPECT_EQ(!fs::exists(fs::symlink_status(host)), c.Removed) << c.Name;
        EXPECT_EQ(ReadFileText(outside), "not ours") << c.Name;
        if (!c.Removed)
            fs::remove_all(host);
    }
    EXPECT_EQ(Files(), kOld);
}

TEST_F(DurableReplaceTest, AFolderThatCannotTakeAWorkFolderIsNamed)
{
    try {
        TDurableReplace work("C:\\Missing\\DATA.restore-", "C:\\Missing");
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "The folder C:\\Missing does not exist");
    }
}

} // namespace
