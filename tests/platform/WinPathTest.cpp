#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/DosAttr.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "platform/WinPath.h"
#include "tests/support/TempMachine.h"

TEST(WinPath, ResolvesEveryComponentWithoutCase)
{
    TTempMachine machine(TTempMachine::tmDemo);
    const auto host = HostPathOf("c:\\program files\\tessaroinc\\pellora\\pellorcd.exe");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, machine.Folder() + "/drives/C/Program Files/TessaroInc/Pellora/PELLORCD.EXE");
    EXPECT_TRUE(FileExists("c:\\program files\\tessaroinc\\pellora\\pellorcd.exe"));
    EXPECT_TRUE(FileExists("C:/PROGRAM FILES/TESSAROINC/PELLORA/PellorCD.exe"));
}

TEST(WinPath, ExactCaseWinsAndMissingTailKeepsItsCase)
{
    TTempMachine machine;
    // Two spellings only the host can hold apart.
    machine.WriteFile("C:\\Mix\\data.txt", "lower");
    std::ofstream(machine.Folder() + "/drives/C/Mix/DATA.TXT") << "upper";
    EXPECT_EQ(machine.ReadFile("C:\\mix\\DATA.TXT"), "upper");
    EXPECT_EQ(machine.ReadFile("C:\\MIX\\data.txt"), "lower");
    // Neither spelling written: the choice does not depend on enumeration order.
    EXPECT_EQ(*HostPathOf("C:\\mix\\Data.Txt"), machine.Folder() + "/drives/C/Mix/DATA.TXT");

    EXPECT_EQ(*HostPathOf("c:\\mix\\New Folder\\Sub\\File.TXT"),
              machine.Folder() + "/drives/C/Mix/New Folder/Sub/File.TXT");
}

// Inside a listing scope names are answered from the kept listings and the
// resolved folders; the answers must be the ones the file system gives, as
// the platform's own calls add and remove entries.
TEST(WinPath, ListingScopeAnswersAsTheFileSystemDoes)
{
    TTempMachine machine;
    machine.WriteFile("C:\\Out\\Keep.txt", "k");
    const std::string root = machine.Folder() + "/drives/C/Out";
    TFolderListingScope scope;
    // A miss reads the folder's listing; later answers come from it.
    EXPECT_EQ(*HostPathOf("C:\\out\\new.txt"), root + "/new.txt");
    EXPECT_FALSE(FileExists("C:\\Out\\new.txt"));
    ASSERT_TRUE(CreateNewPrivateFile("C:\\OUT\\New.TXT"));
    EXPECT_EQ(*HostPathOf("C:\\out\\new.txt"), root + "/New.TXT");
    EXPECT_EQ(*HostPathOf("C:\\Out\\New.TXT"), root + "/New.TXT");
    EXPECT_EQ(*HostPathOf("c:\\out\\keep.TXT"), root + "/Keep.txt");
    EXPECT_TRUE(FileExists("C:\\out\\NEW.txt"));
    // The folder itself, with or without a trailing separator.
    EXPECT_EQ(*HostPathOf("C:\\OUT"), root);
    EXPECT_EQ(*HostPathOf("C:\\OUT\\"), root);
    EXPECT_TRUE(DirectoryExists("C:\\out"));
    // A rename to another spelling of the same name.
    ASSERT_TRUE(MoveFile("C:\\Out\\New.TXT", "C:\\Out\\new.txt"));
    EXPECT_EQ(*HostPathOf("C:\\OUT\\NEW.TXT"), root + "/new.txt");
    EXPECT_TRUE(FileExists("C:\\Out\\New.TXT"));
    ASSERT_TRUE(DeleteFile("C:\\Out\\new.txt"));
    EXPECT_EQ(*HostPathOf("C:\\out\\new.txt"), root + "/new.txt");
    EXPECT_FALSE(FileExists("C:\\out\\new.txt"));
    // A folder made and removed in the scope.
    ASSERT_TRUE(ForceDirectories("C:\\Out\\Sub\\Deeper"));
    ASSERT_TRUE(CreateNewPrivateFile("C:\\Out\\Sub\\Deeper\\f.bin"));
    EXPECT_EQ(*HostPathOf("C:\\out\\sub\\deeper\\F.BIN"), root + "/Sub/Deeper/f.bin");
    ASSERT_TRUE(DeleteFile("C:\\Out\\Sub\\Deeper\\f.bin"));
    ASSERT_TRUE(RemoveDir("C:\\Out\\Sub\\Deeper"));
    EXPECT_FALSE(DirectoryExists("C:\\out\\sub\\deeper"));
    EXPECT_TRUE(DirectoryExists("C:\\out\\SUB"));
}

// A scope also remembers names it saw exist and the folders on the way to
// them (a backup asks about each file several times); what the platform
// removes or renames is forgotten, so a new spelling is found afresh.
TEST(WinPath, ListingScopeForgetsWhatThePlatformRemoves)
{
    TTempMachine machine;
    machine.WriteFile("C:\\Data\\Sub\\x.db", "x");
    machine.WriteFile("C:\\Data\\Sub\\y.db", "y");
    const std::string root = machine.Folder() + "/drives/C/Data";
    TFolderListingScope scope;
    EXPECT_EQ(*HostPathOf("C:\\Data\\Sub\\x.db"), root + "/Sub/x.db");
    EXPECT_EQ(*HostPathOf("C:\\Data\\Sub\\x.db"), root + "/Sub/x.db");
    ASSERT_TRUE(DeleteFile("C:\\Data\\Sub\\x.db"));
    std::ofstream(root + "/Sub/X.DB") << "X";
    EXPECT_EQ(*HostPathOf("C:\\Data\\Sub\\x.db"), root + "/Sub/X.DB");

    ASSERT_TRUE(MoveFile("C:\\Data\\Sub", "C:\\Data\\Old"));
    ASSERT_TRUE(CreateDir("C:\\Data\\sub"));
    std::ofstream(root + "/sub/y.db") << "new";
    EXPECT_EQ(*HostPathOf("C:\\Data\\Sub\\y.db"), root + "/sub/y.db");
    EXPECT_EQ(machine.ReadFile("C:\\DATA\\SUB\\Y.DB"), "new");
}

TEST(WinPath, UnmappedLetterIsADriveWithoutRoot)
{
    TTempMachine machine;
    EXPECT_FALSE(HostPathOf("Q:\\anything"));
    EXPECT_EQ(GetDriveType("Q:\\"), dtNoRootDir);
    EXPECT_FALSE(FileExists("Q:\\x.txt"));
    EXPECT_FALSE(DirectoryExists("Q:\\"));
    TSearchRec rec;
    EXPECT_EQ(FindFirst("Q:\\*.*", faAnyFile, rec), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(HostPathOf("\\\\server\\share\\x"));
    EXPECT_FALSE(HostPathOf(""));
    machine.WriteFile("C:\\x", "x");
    EXPECT_FALSE(HostPathOf(std::string("C:\\x\0.txt", 9))); // not C:\x
    EXPECT_FALSE(FileExists(std::string("C:\\x\0.txt", 9)));
}

TEST(WinPath, ExpandsAgainstTheCurrentFolder)
{
    TTempMachine machine;
    machine.WriteFile("C:\\Work\\Sub\\f.txt", "x");
    ASSERT_TRUE(SetCurrentDir("c:\\work\\sub\\"));
    EXPECT_EQ(GetCurrentDir(), "c:\\work\\sub");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"f.txt", "c:\\work\\sub\\f.txt"},
        {"..\\g.txt", "c:\\work\\g.txt"},
        {"..\\..\\..\\..\\g.txt", "c:\\g.txt"}, // never above the root
        {".\\a\\.\\b\\..\\c", "c:\\work\\sub\\a\\c"},
        {"\\rooted\\x", "c:\\rooted\\x"},
        {"C:rel", "C:\\work\\sub\\rel"}, // same drive: its current folder
        {"A:rel", "A:\\rel"}, // other drive: its root
        {"A:\\", "A:\\"},
        {"d:/fwd//slashes/", "d:\\fwd\\slashes\\"},
        {"\\\\server\\share\\..\\x", "\\\\server\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFileName(c.in), c.out) << c.in;
    EXPECT_TRUE(FileExists("F.TXT"));

    EXPECT_FALSE(SetCurrentDir("C:\\Work\\Missing"));
    EXPECT_FALSE(SetCurrentDir("C:\\Work\\Sub\\f.txt"));
    EXPECT_EQ(GetCurrentDir(), "c:\\work\\sub");
}

TEST(WinPath, HostPathsHaveWindowsNames)
{
    TTempMachine machine;
    EXPECT_EQ(WindowsPathOf("/tmp"), "Z:\\tmp");
    EXPECT_EQ(WindowsPathOf("/"), "Z:\\");
    // The closest mapping wins over Z:.
    EXPECT_EQ(WindowsPathOf(machine.Folder() + "/drives/C/Program Files/x"), "C:\\Program Files\\x");
    EXPECT_EQ(WindowsPathOf(machine.Folder() + "/drives/C"), "C:\\");
    EXPECT_EQ(WindowsPathOf(machine.Folder() + "/drives/A/medium1/f"), "A:\\f");
    // A folder whose name only starts like a drive's folder is not inside it.
    std::string beside = "Z:" + machine.Folder() + "/drives/Cx";
    std::replace(beside.begin(), beside.end(), '/', '\\');
    EXPECT_EQ(WindowsPathOf(machine.Folder() + "/drives/Cx"), beside);
    EXPECT_EQ(WindowsPathOf("relative/path"), "");
}
