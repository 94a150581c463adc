/*
 * Tests the platform layer's handling of Windows-style file names: splitting and rewriting paths,
 * case folding, making temporary files, opening files with TFileStream by Windows path, and
 * escaping text for display. The tests that touch files first build a TTempMachine, which maps
 * Windows drives onto host folders. The name-splitting and ShownText tests call pure string
 * functions and create no machine.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/DosAttr.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/TempFiles.h"
#include "platform/TextCase.h"
#include "platform/WinFileStream.h"
#include "tests/support/TempMachine.h"

TEST(FileName, SplitsWindowsNames)
{
    // Each row holds one input name and the expected result of the Extract function named after
    // each column, so a new row must fill in all five.
    struct Case {
        const char* name;
        const char* path;
        const char* dir;
        const char* file;
        const char* ext;
        const char* drive;
    };
    // The rows cover a rooted path, and a drive root whose Dir keeps its backslash. They also
    // cover a drive-relative name, a bare name, and a dotted folder whose dot must not count as
    // the extension. A UNC row expects the server and share as its drive and only the last dot
    // (.gz) as its extension. Forward slashes split like backslashes but give no drive.
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\", "C:\\a", "b.txt", ".txt", "C:"},
        {"C:\\b.txt", "C:\\", "C:\\", "b.txt", ".txt", "C:"},
        {"C:b.txt", "C:", "C:", "b.txt", ".txt", "C:"},
        {"b", "", "", "b", "", ""},
        {"\\a.b\\c", "\\a.b\\", "\\a.b", "c", "", ""},
        {"\\x", "\\", "\\", "x", "", ""},
        {"\\\\srv\\share\\d\\f.tar.gz", "\\\\srv\\share\\d\\", "\\\\srv\\share\\d", "f.tar.gz", ".gz",
         "\\\\srv\\share"},
        {"a/b/c.zip", "a/b/", "a/b", "c.zip", ".zip", ""},
    };
    // Streaming the input name into each expectation shows which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
        EXPECT_EQ(ExtractFileDrive(c.name), c.drive) << c.name;
    }
    // Only the extension of the file part is replaced, or appended when there is none. The dot in
    // the folder name a.b is left alone.
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\PELLO.zip", ".Z01"), "C:\\a.b\\PELLO.Z01");
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\PELLO", ".zip"), "C:\\a.b\\PELLO.zip");
    // Adding the trailing backslash is idempotent: a path that already ends in one comes back
    // unchanged.
    EXPECT_EQ(IncludeTrailingBackslash("C:\\x"), "C:\\x\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\x\\"), "C:\\x");
    // SameFileName ignores case, and the second pair shows that the folding also applies to
    // multi-byte UTF-8 text, not only to ASCII.
    EXPECT_TRUE(SameFileName("A:\\PELLO.zip", "a:\\pello.ZIP"));
    EXPECT_TRUE(SameFileName("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));
    EXPECT_FALSE(SameFileName("a.zip", "a.zi"));
    EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9"); // ASCII only
    // The Ansi variants fold some multi-byte characters, while others come back byte for byte
    // unchanged in the expected strings.
    EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9\xC3\xBF\xC3\xB7"), "ABC\xC3\x89\xC3\xBF\xC3\xB7");
    EXPECT_EQ(AnsiLowerCase("ABC\xC3\x89\xC3\x97"), "abc\xC3\xA9\xC3\x97");
}

TEST(TempFiles, UniqueNamesWithAPrefixInTheHostTempFolder)
{
    TTempMachine machine;
    ASSERT_TRUE(ForceDirectories("C:\\Temp"));
    // The overwrite flag 1 replaces any TMPDIR the runner already had.
    setenv("TMPDIR", machine.HostPath("C:\\Temp").c_str(), 1);
    EXPECT_EQ(GetTempPath(), "C:\\Temp\\"); // the closest drive names it
    unsetenv("TMPDIR");
    // Without TMPDIR the reported fallback folder is Z:\tmp\.
    EXPECT_EQ(GetTempPath(), "Z:\\tmp\\");

    std::set<std::string> names;
    // Each of the fifty calls must make a distinct file. The set catches any repeated name, and
    // FileSize 0 shows the file was created, not only named.
    for (int i = 0; i < 50; ++i) {
        // The prefix is cut to its first three characters, VMS, and the folder may come back
        // either upper-cased or as given.
        const std::string name = GetTempFileName("c:\\temp", "VMSextra");
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.rfind("C:\\TEMP\\VMS", 0) == 0 || name.rfind("c:\\temp\\VMS", 0) == 0, true) << name;
        EXPECT_EQ(ExtractFileExt(name), ".TMP");
        EXPECT_EQ(FileSize(name), 0); // made, empty
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50u);
    // Each of these returns an empty name instead of throwing: a missing folder, an unmapped
    // drive, a prefix with a path separator, and a prefix with an embedded NUL. That last prefix
    // is built with an explicit length so the NUL is kept.
    EXPECT_EQ(GetTempFileName("C:\\Missing", "VMS"), "");
    EXPECT_EQ(GetTempFileName("Q:\\", "VMS"), "");
    EXPECT_EQ(GetTempFileName("C:\\Temp", "a\\b"), "");
    EXPECT_EQ(GetTempFileName("C:\\Temp", std::string("a\0b", 3)), "");
}

TEST(WinFileStream, OpensByWindowsPathAndHonoursReadOnly)
{
    TTempMachine machine;
    machine.WriteFile("C:\\Data\\File.ADT", "content");
    {
        // The open finds the file although the case of the folder and name differs, yet FileName
        // reports the path exactly as it was passed.
        TFileStream in("c:\\DATA\\file.adt", fmOpenRead, fmShareDenyWrite);
        // ReadBuffer fills the whole vector, whose size, 7, is the length of "content".
        std::vector<uint8_t> bytes(7);
        in.ReadBuffer(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "content");
        EXPECT_EQ(in.FileName(), "c:\\DATA\\file.adt");
    }
    // FileSetAttr returns 0 on success. From here the file is read-only, so opening for write or
    // create must fail while opening for read still works.
    ASSERT_EQ(FileSetAttr("C:\\Data\\File.ADT", faReadOnly), 0);
    EXPECT_THROW(TFileStream("C:\\Data\\File.ADT", fmOpenWrite), EFOpenError);
    // Create mode raises EFCreateError rather than EFOpenError, and the contents check below shows
    // the failed create left the file intact.
    EXPECT_THROW(TFileStream("C:\\Data\\File.ADT", fmCreate), EFCreateError);
    EXPECT_NO_THROW(TFileStream("C:\\Data\\File.ADT", fmOpenRead));
    EXPECT_EQ(machine.ReadFile("C:\\Data\\File.ADT"), "content");
    // The try block checks the message text, which EXPECT_THROW cannot, and ADD_FAILURE records a
    // failure if construction returns.
    try {
        TFileStream("Q:\\Nowhere\\x.zip", fmCreate);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"Q:\\Nowhere\\x.zip\". The system cannot find the path specified.");
    }
    EXPECT_THROW(TFileStream("C:\\Data\\missing.adt", fmOpenRead), EFOpenError);
    // Opening a folder as a file fails the same way as opening a missing file.
    EXPECT_THROW(TFileStream("C:\\Data", fmOpenRead), EFOpenError);
}

TEST(ShownText, EscapesWhatATerminalWouldActOn)
{
    // in is the raw text; name is what ShownName must return and text what ShownText must return.
    struct Case {
        std::string in, name, text;
    };
    const Case cases[] = {
        {"PLAIN.DB", "PLAIN.DB", "PLAIN.DB"},
        {"caf\xc3\xa9.db", "caf\xc3\xa9.db", "caf\xc3\xa9.db"}, // UTF-8 stays
        {"caf\xe9.db", "caf\\xE9.db", "caf\\xE9.db"}, // not UTF-8
        {"\x1b[2Jx", "\\x1B[2Jx", "\\x1B[2Jx"},
        {"a\rb", "a\\x0Db", "a\\x0Db"},
        {"one\r\ntwo\n\tthree", "one\\x0D\\x0Atwo\\x0A\\x09three", "one\ntwo\n\tthree"},
        {"x\x7f\xc2\x9b"
         "y",
         "x\\x7F\\u{9B}y", "x\\x7F\\u{9B}y"}, // DEL, the C1 escape
        {"gpj.\xe2\x80\xae"
         "EXE",
         "gpj.\\u{202E}EXE", "gpj.\\u{202E}EXE"}, // reordering mark
        {"\xed\xa0\x80\xc0\xaf\xe2\x82", "\\xED\\xA0\\x80\\xC0\\xAF\\xE2\\x82", "\\xED\\xA0\\x80\\xC0\\xAF\\xE2\\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownName(c.in), c.name) << c.in;
        EXPECT_EQ(ShownText(c.in), c.text) << c.in;
    }
}
