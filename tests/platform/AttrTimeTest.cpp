/*
 * Checks the emulated DOS attributes, packed DOS times and local time handling against a temporary
 * machine whose drive paths map to host files. Attributes come from the host mode and an extended
 * attribute. Packed times are checked both ways, with clamping, and invalid packings are rejected.
 * Local time formatting and conversion are exercised, including a summer-time change under set TZ
 * rules.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/DosAttr.h"
#include "platform/DosTime.h"
#include "platform/LocalTime.h"
#include "tests/support/TempMachine.h"

// A file with nothing stored reads as archive, and a leading dot adds hidden. A folder reads as
// directory only. A missing path gives -1, and host mode 0444 adds read-only.
TEST(DosAttr, DefaultsComeFromTheHostFile)
{
    TTempMachine machine;
    machine.WriteFile("C:\\A\\file.txt", "x");
    machine.WriteFile("C:\\A\\.profile", "x");
    EXPECT_EQ(FileGetAttr("C:\\A\\file.txt"), faArchive);
    EXPECT_EQ(FileGetAttr("C:\\A\\.profile"), faArchive | faHidden);
    EXPECT_EQ(FileGetAttr("C:\\A"), faDirectory);
    EXPECT_EQ(FileGetAttr("C:\\A\\missing"), -1);
    chmod(machine.HostPath("C:\\A\\file.txt").c_str(), 0444);
    EXPECT_EQ(FileGetAttr("C:\\A\\file.txt"), faArchive | faReadOnly);
}

TEST(DosAttr, SetBitsReadBack)
{
    TTempMachine machine;
    machine.WriteFile("C:\\A\\f.txt", "x");
    // Each value is set through a differently cased path and read back unchanged. This shows paths
    // are case-insensitive and that 0 stays 0 rather than turning into archive.
    for (int attr : {0, faReadOnly, faHidden, faSysFile, faArchive, faReadOnly | faHidden | faSysFile | faArchive}) {
        ASSERT_EQ(FileSetAttr("c:\\a\\F.TXT", attr), 0) << attr;
        EXPECT_EQ(FileGetAttr("C:\\A\\f.txt"), attr) << attr;
    }
    // Read-only is the owner write bit; the other bits are the extended attribute.
    ASSERT_EQ(FileSetAttr("C:\\A\\f.txt", faReadOnly | faHidden), 0);
    struct stat st { };
    ASSERT_EQ(stat(machine.HostPath("C:\\A\\f.txt").c_str(), &st), 0);
    // Mask 0222 checks that the group and other write bits are cleared as well as the owner's.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    char value[8] = {};
    // One byte of the buffer stays zero, so the value is terminated for EXPECT_STREQ.
    ASSERT_GT(getxattr(machine.HostPath("C:\\A\\f.txt").c_str(), "user.dos.attrib", value, sizeof value - 1), 0);
    EXPECT_STREQ(value, "2");

    // Folders keep their directory bit and take the stored ones.
    ASSERT_EQ(FileSetAttr("C:\\A", faHidden | faDirectory), 0);
    EXPECT_EQ(FileGetAttr("C:\\A"), faHidden | faDirectory);
    // Bits beyond what the platform keeps (e.g. Unix modes in a ZIP's high word) are dropped.
    ASSERT_EQ(FileSetAttr("C:\\A\\f.txt", static_cast<int>(0x81A40000u) | faArchive), 0);
    EXPECT_EQ(FileGetAttr("C:\\A\\f.txt"), faArchive);
    EXPECT_NE(FileSetAttr("C:\\A\\missing", faArchive), 0);
}

TEST(DosTime, PacksAndUnpacks)
{
    struct Case {
        TLocalTime time;
        uint32_t packed;
    };
    // The packing is built from the cases' own shifts: year minus 1980 from bit 25, month from bit
    // 21, day from bit 16, hour from bit 11, minute from bit 5, and halved seconds in the low
    // bits. For 2024-03-14 09:30:20, the year field is 44 and the seconds field is 10.
    const Case cases[] = {
        {{1980, 1, 1, 0, 0, 0, 0}, 0x00210000u},
        {{2024, 3, 14, 9, 30, 20, 0}, (44u << 25 | 3u << 21 | 14u << 16) | (9u << 11 | 30u << 5 | 10u)},
        {{2107, 12, 31, 23, 59, 58, 0}, 0xFF9FBF7Du},
        {{2000, 2, 29, 12, 0, 0, 0}, (20u << 25 | 2u << 21 | 29u << 16) | (12u << 11)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(DateTimeToFileDate(c.time)), c.packed) << c.time.Year;
        const auto back = FileDateToDateTime(static_cast<int32_t>(c.packed));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.time);
    }
    // Odd seconds round down; out-of-range years are clamped to the DOS range.
    EXPECT_EQ(DateTimeToFileDate({2024, 3, 14, 9, 30, 21, 0}), DateTimeToFileDate({2024, 3, 14, 9, 30, 20, 0}));
    EXPECT_EQ(DateTimeToFileDate({1970, 6, 1, 0, 0, 0, 0}), 0x00210000);
    // Year 2200 gives the same packing as the 2107-12-31 23:59:58 case, so the whole time is
    // clamped, not just the year.
    EXPECT_EQ(static_cast<uint32_t>(DateTimeToFileDate({2200, 1, 1, 0, 0, 0, 0})), 0xFF9FBF7Du);
}

TEST(DosTime, RejectsPackingsThatNameNoTime)
{
    // With the layout above, 24u << 11 is hour 24 and 60u << 5 is minute 60. A low field of 30 is
    // second 60 because that field stores seconds halved.
    for (uint32_t bad :
         {0u, 0x00200000u /* day 0 */, 0x01A10000u /* month 13 */, 0x00210000u | (24u << 11), 0x00210000u | (60u << 5),
          0x00210000u | 30u /* second 60 */, 0x2A5D0000u /* Feb 29, 2001 */, 0xFFFFFFFFu})
        EXPECT_FALSE(FileDateToDateTime(static_cast<int32_t>(bad))) << std::hex << bad;
    // 2000 is a leap year, so its Feb 29 is valid while 2001's is not.
    EXPECT_TRUE(FileDateToDateTime(static_cast<int32_t>(0x285D0000u))); // Feb 29, 2000
}

TEST(DosTime, LastWriteOfFilesGetsAndSets)
{
    TTempMachine machine;
    machine.WriteFile("C:\\T\\f.txt", "x");
    const int32_t when = DateTimeToFileDate({2019, 10, 27, 2, 30, 0, 0});
    EXPECT_EQ(FileSetDate("c:\\t\\F.txt", when), 0);
    EXPECT_EQ(FileAge("C:\\T\\f.txt"), when);
    EXPECT_EQ(FileAge("C:\\T\\missing.txt"), -1);
    EXPECT_EQ(FileAge("C:\\T"), -1);
    // Zero names no time, as the previous test shows, so it is refused with EINVAL.
    EXPECT_EQ(FileSetDate("C:\\T\\f.txt", 0), EINVAL);

    // Setting the date opens the file for writing: a read-only file keeps its date.
    ASSERT_EQ(FileSetAttr("C:\\T\\f.txt", faReadOnly), 0);
    EXPECT_NE(FileSetDate("C:\\T\\f.txt", DateTimeToFileDate({2001, 1, 1, 0, 0, 0, 0})), 0);
    EXPECT_EQ(FileAge("C:\\T\\f.txt"), when);
}

TEST(LocalTime, FormatsTheBackupTimeText)
{
    // In the cases below, the '/' and ':' in a format become the platform's separators. Quoted
    // text is copied as is. zzz pads milliseconds to three digits, so 45 becomes "045". Single
    // letters drop leading zeros, and yy keeps two digits of the year.
    const TLocalTime t{2024, 3, 7, 5, 4, 9, 45};
    struct Case {
        const char* format;
        std::string text;
    };
    const std::string d(1, DateSeparator()), c(1, TimeSeparator());
    const Case cases[] = {
        {"mm/dd/yyyy hh:nn:ss", "03" + d + "07" + d + "2024 05" + c + "04" + c + "09"},
        {"m/d/yy h:n:s", "3" + d + "7" + d + "24 5" + c + "4" + c + "9"},
        {"yyyy-mm-dd 'at' hh.nn.zzz", "2024-03-07 at 05.04.045"},
        {"\"dd\" dd", "dd 07"},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(FormatDateTime(cs.format, t), cs.text) << cs.format;
}

TEST(LocalTime, ConvertsBothWaysAndRefusesImpossibleDates)
{
    const TLocalTime t{2023, 6, 15, 13, 45, 30, 0};
    const auto seconds = UnixFromLocalTime(t);
    ASSERT_TRUE(seconds);
    EXPECT_EQ(LocalTimeFromUnix(*seconds), t);
    // Feb 29 in a non-leap year, month 13 and hour 24 are all refused.
    for (const TLocalTime& bad : {TLocalTime{2023, 2, 29, 0, 0, 0, 0}, TLocalTime{2023, 13, 1, 0, 0, 0, 0},
                                  TLocalTime{2023, 1, 1, 24, 0, 0, 0}})
        EXPECT_FALSE(UnixFromLocalTime(bad)) << bad.Month << "/" << bad.Day;
    const TLocalTime now = Now();
    // Reads the real clock, so only a plausible year is checked.
    EXPECT_GE(now.Year, 2024);
}

// The conversion keeps the start of the last minute it converted; seconds
// of that minute, another zone and the hours around a clock change must
// still come out as the zone rules say.
TEST(LocalTime, KeptMinuteFollowsTheZoneAndItsChanges)
{
    // TZ is process-wide, so it is saved and restored at the end, and tzset follows each change.
    // EXPECT failures do not return early, so the restore still runs.
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    auto convert = [](int month, int day, int hour, int minute, int second) {
        return UnixFromLocalTime(TLocalTime{2024, month, day, hour, minute, second, 0}).value_or(-1);
    };
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(convert(3, 31, 0, 59, 0), 1711846740);
    // Two conversions in the same minute must differ by exactly the seconds, here 58.
    EXPECT_EQ(convert(3, 31, 0, 59, 58), 1711846798);
    // Central European rules: summer time from 2024-03-31 01:00 UTC.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Before the change, CET is one hour ahead of UTC, so the same wall time is 3600 s earlier
    // than under UTC.
    EXPECT_EQ(convert(3, 31, 0, 59, 58), 1711846798 - 3600);
    // 01:59:59 CET is 00:59:59 UTC, and 03:00:00 CEST is 01:00:00 UTC, one second later. The wall
    // hour 02 does not occur that night.
    EXPECT_EQ(convert(3, 31, 1, 59, 59), 1711846799);
    EXPECT_EQ(convert(3, 31, 3, 0, 0), 1711846800);
    EXPECT_EQ(convert(3, 31, 3, 0, 1), 1711846801);
    // June is summer time: 12:00:30 CEST is 10:00:30 UTC.
    EXPECT_EQ(convert(6, 1, 12, 0, 30), 1717236030);
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
