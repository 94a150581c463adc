// The records byte for byte, and how reading treats damaged ones.
#include <gtest/gtest.h>

#include "zip/deflate/Errors.h"
#include "zip/ZipRecords.h"

namespace {

// Turns int literals into a byte vector so expected record bytes can be written inline; each value
// is narrowed to uint8_t, so only values 0 to 255 are meant.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

} // namespace

// Every field of a record gets its own value, so a field written at the
// wrong offset, with the wrong width or in the wrong order shows in the
// bytes; reading the bytes back must give a record that writes them again.
template <class Record>
void ExpectLayout(const Record& record, const std::vector<uint8_t>& expected)
{
    // A fresh memory stream starts at position 0, so its whole buffer is exactly the record as
    // written and can be compared byte for byte.
    TMemoryStream s;
    record.Write(s);
    EXPECT_EQ(s.Bytes(), expected);
    // Rewinding is needed because Write left the position at the end, where Read would find
    // nothing.
    s.SetPosition(0);
    Record back;
    back.Read(s);
    // The position check catches a reader that takes too few or too many bytes of the
    // variable-length name, extra field or comment, even when the fields it fills happen to match.
    EXPECT_EQ(s.Position(), s.Size()) << "read stops at the record's end";
    // Writing the read-back record a second time shows that every field survived the trip, not
    // only that the reader accepted the bytes.
    TMemoryStream again;
    back.Write(again);
    EXPECT_EQ(again.Bytes(), expected);
}

// Multi-byte fields come out low byte first, so a value such as 0x0201 appears as 0x01 then 0x02,
// and the distinct values make each field's place in the expected bytes unique.
TEST(ZpRecords, EveryFieldAtItsOffset)
{
    // The name and extra lengths sit between the sizes and the strings: "nm" and "x" give the
    // lengths 2 and 1, then the bytes 'n', 'm', 'x'.
    ExpectLayout(
        TZpZipLocalFileHeader{.VersionNeededToExtract = 0x0201,
                              .GeneralPurposeFlags = 0x0403,
                              .CompressionMethod = 0x0605,
                              .LastModFileTime = 0x0807,
                              .LastModFileDate = 0x0A09,
                              .Crc32 = 0x0E0D0C0B,
                              .CompressedSize = 0x1211100F,
                              .UncompressedSize = 0x16151413,
                              .FileName = "nm",
                              .ExtraField = "x"},
        Bytes({0x50, 0x4B, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
               0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 2,    0,    1,    0,    'n',  'm',  'x'}));
    // The central header has three lengths (name, extra, comment), here 1, 2 and 3, and the three
    // strings follow in that same order.
    ExpectLayout(TZpZipDirectoryFileHeader{.VersionMadeBy = 0x0201,
                                           .VersionNeededToExtract = 0x0403,
                                           .GeneralPurposeFlags = 0x0605,
                                           .CompressionMethod = 0x0807,
                                           .LastModFileTime = 0x0A09,
                                           .LastModFileDate = 0x0C0B,
                                           .Crc32 = 0x100F0E0D,
                                           .CompressedSize = 0x14131211,
                                           .UncompressedSize = 0x18171615,
                                           .DiskNumberStart = 0x1A19,
                                           .InternalFileAttributes = 0x1C1B,
                                           .ExternalFileAttributes = 0x201F1E1D,
                                           .RelativeOffsetOfLocalHeader = 0x24232221,
                                           .FileName = "n",
                                           .ExtraField = "ex",
                                           .FileComment = "cmt"},
                 Bytes({0x50, 0x4B, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                        0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                        0x17, 0x18, 1,    0,    2,    0,    3,    0,    0x19, 0x1A, 0x1B, 0x1C, 0x1D,
                        0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 'n',  'e',  'x',  'c',  'm',  't'}));
    // The descriptor is written with its own signature ahead of the CRC and the two sizes.
    ExpectLayout(
        TZpZipDataDescriptor{.Crc32 = 0x04030201, .CompressedSize = 0x08070605, .UncompressedSize = 0x0C0B0A09},
        Bytes({0x50, 0x4B, 0x07, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The comment length comes before the comment, so "zc" is preceded by the length 2.
    ExpectLayout(
        TZpZipDirectoryFileFooter{.NumberOfThisDisk = 0x0201,
                                  .DiskWithStartOfDirectory = 0x0403,
                                  .EntriesOnThisDisk = 0x0605,
                                  .TotalEntries = 0x0807,
                                  .DirectorySize = 0x0C0B0A09,
                                  .DirectoryOffset = 0x100F0E0D,
                                  .ZipComment = "zc"},
        Bytes({0x50, 0x4B, 0x05, 0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2, 0, 'z', 'c'}));

    // Records as the writer makes them: zero fields, a Deflate entry, an
    // extra field holding NUL bytes.
    ExpectLayout(TZpZipLocalFileHeader{.VersionNeededToExtract = 20,
                                       .CompressionMethod = 8,
                                       .LastModFileTime = 0x5A6B,
                                       .LastModFileDate = 0x5B8B,
                                       .Crc32 = 0x11223344,
                                       .CompressedSize = 0x100,
                                       .UncompressedSize = 0x10000,
                                       .FileName = "A/B",
                                       .ExtraField = ""},
                 Bytes({0x50, 0x4B, 0x03, 0x04, 20, 0,    0,    0,    8,    0, 0x6B, 0x5A, 0x8B, 0x5B, 0x44, 0x33, 0x22,
                        0x11, 0x00, 0x01, 0,    0,  0x00, 0x00, 0x01, 0x00, 3, 0,    0,    0,    'A',  '/',  'B'}));
    // The extra field is built with an explicit length of 4 because it holds NUL bytes; a plain
    // literal would end at the first NUL and give a wrong length field.
    ExpectLayout(TZpZipDirectoryFileHeader{.VersionMadeBy = 0x0B14,
                                           .VersionNeededToExtract = 10,
                                           .DiskNumberStart = 2,
                                           .ExternalFileAttributes = 0x21,
                                           .RelativeOffsetOfLocalHeader = 0xAABBCCDD,
                                           .FileName = "n",
                                           .ExtraField = std::string("\x0a\x00\x00\x00", 4),
                                           .FileComment = "c"},
                 Bytes({0x50, 0x4B, 0x01, 0x02, 0x14, 0x0B, 10,   0,    0,    0,    0,   0,    0, 0, 0, 0,  0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    1,   0,    4, 0, 1, 0,  2, 0,
                        0,    0,    0x21, 0,    0,    0,    0xDD, 0xCC, 0xBB, 0xAA, 'n', 0x0A, 0, 0, 0, 'c'}));
    // Small values in wide fields leave their high bytes zero, which shows the widths are neither
    // cut short nor padded wrongly.
    ExpectLayout(TZpZipDirectoryFileFooter{.NumberOfThisDisk = 1,
                                           .DiskWithStartOfDirectory = 1,
                                           .EntriesOnThisDisk = 3,
                                           .TotalEntries = 3,
                                           .DirectorySize = 99,
                                           .DirectoryOffset = 4,
                                           .ZipComment = "hello"},
                 Bytes({0x50, 0x4B, 0x05, 0x06, 1, 0, 1, 0, 3,   0,   3,   0,   99, 0,
                        0,    0,    4,    0,    0, 0, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
}

// Every case must make Read throw EZpZipInvalid instead of returning a partly filled header.
TEST(ZpRecords, WrongSignatureOrCutRecordIsAnInvalidArchive)
{
    // A valid header with a four-byte name supplies the whole bytes from which the cut and altered
    // cases are made.
    TZpZipLocalFileHeader h;
    h.FileName = "name";
    TMemoryStream whole;
    h.Write(whole);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"signature only", {0x50, 0x4B, 0x03, 0x04}},
        {"name cut", std::vector<uint8_t>(whole.Bytes().begin(), whole.Bytes().end() - 2)},
        {"central signature",
         [&] {
             // Only the last two signature bytes change, turning the local signature into the
             // central-header one, so the reader has to check all four signature bytes.
             auto b = whole.Bytes();
             b[2] = 1;
             b[3] = 2;
             return b;
         }()},
    };
    // Each case gets its own stream and record, and the case name is printed if it fails to throw.
    for (const Case& c : cases) {
        TMemoryStream s(c.bytes);
        TZpZipLocalFileHeader r;
        EXPECT_THROW(r.Read(s), EZpZipInvalid) << c.what;
    }
    // A data descriptor and an end record read their own signatures only.
    TMemoryStream dd(Bytes({0x50, 0x4B, 0x07, 0x08, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    TZpZipDataDescriptor desc;
    // The descriptor accepts its own signature, and its fields are read low byte first, so the
    // bytes 3, 0, 0, 0 give an uncompressed size of 3.
    desc.Read(dd);
    EXPECT_EQ(desc.UncompressedSize, 3u);
    // The signature differs from the end record's only in its last byte, and the fixed part is
    // complete, so the throw can come from the signature alone.
    TMemoryStream notEnd(Bytes({0x50, 0x4B, 0x05, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    TZpZipDirectoryFileFooter f;
    EXPECT_THROW(f.Read(notEnd), EZpZipInvalid);
}

TEST(ZpRecords, EndRecordCommentCutShortKeepsWhatIsThere)
{
    TZpZipDirectoryFileFooter f;
    f.ZipComment = "a long comment";
    TMemoryStream s;
    f.Write(s);
    // Dropping five bytes leaves 9 of the 14 comment bytes, while the stored length still says 14.
    s.SetSize(s.Size() - 5);
    s.SetPosition(0);
    TZpZipDirectoryFileFooter r;
    // Read keeps the bytes that are there instead of throwing, which the next check depends on.
    r.Read(s);
    EXPECT_EQ(r.ZipComment, "a long co");
}
