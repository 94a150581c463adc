/*
 * Serializes and parses ZIP records over a TStream. Each Write fills a zeroed fixed-size buffer
 * with little-endian fields, writes it in one call, then appends any name, extra field or comment.
 * Each Read fills the same buffer, checks the signature, then reads the variable parts whose
 * lengths the buffer held. Local and directory headers share one field encoder and decoder at
 * different offsets. Three helpers treat extra fields as tag-length-data blocks, and
 * ZpLocalHeaderFor uses them to build a local header from a directory record.
 */
#include "zip/ZipRecords.h"

#include <array>
#include <span>

#include "zip/deflate/Errors.h"

namespace {

// Reads exactly n bytes; a stream that ends early means the archive was cut
// short, which is an invalid archive rather than a stream fault.
void ReadExact(TStream& stream, uint8_t* data, size_t n)
{
    if (ZpReadUpTo(stream, std::span(data, n)) < n)
        throw EZpZipInvalid();
}

std::string ReadText(TStream& stream, size_t n)
{
    // With n of zero this returns an empty string and never touches the stream.
    std::string s(n, '\0');
    if (n > 0)
        ReadExact(stream, reinterpret_cast<uint8_t*>(s.data()), n);
    return s;
}

void WriteText(TStream& stream, const std::string& s)
{
    if (!s.empty())
        stream.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

uint16_t Len16(const std::string& s)
{
    // Callers keep names and comments below 64 KiB; longer text would not
    // round-trip, so it is refused rather than silently cut.
    if (s.size() > 0xFFFF)
        throw EZpException("Name or comment too long for a ZIP record", zmcZipInvalid);
    return static_cast<uint16_t>(s.size());
}

// The signature is compared as a little-endian integer taken from the first four bytes of the
// buffer.
void ExpectSignature(const uint8_t* p, uint32_t sig)
{
    if (ZpGet32(p) != sig)
        throw EZpZipInvalid();
}

// The eight fields a local header and a directory record share, stored in
// the same order in both (from offset 4 and 6 respectively).
template <class Record>
void PutSharedFields(uint8_t* p, const Record& r)
{
    // Offsets are relative to p. In a local header p is b+4, so the CRC lands at 14 and the sizes
    // at 18 and 22. In a directory record p is b+6, so the CRC lands at 16.
    ZpPut16(p + 0, r.VersionNeededToExtract);
    ZpPut16(p + 2, r.GeneralPurposeFlags);
    ZpPut16(p + 4, r.CompressionMethod);
    ZpPut16(p + 6, r.LastModFileTime);
    ZpPut16(p + 8, r.LastModFileDate);
    ZpPut32(p + 10, r.Crc32);
    ZpPut32(p + 14, r.CompressedSize);
    ZpPut32(p + 18, r.UncompressedSize);
}

template <class Record>
void GetSharedFields(const uint8_t* p, Record& r)
{
    r.VersionNeededToExtract = ZpGet16(p + 0);
    r.GeneralPurposeFlags = ZpGet16(p + 2);
    r.CompressionMethod = ZpGet16(p + 4);
    r.LastModFileTime = ZpGet16(p + 6);
    r.LastModFileDate = ZpGet16(p + 8);
    r.Crc32 = ZpGet32(p + 10);
    r.CompressedSize = ZpGet32(p + 14);
    r.UncompressedSize = ZpGet32(p + 18);
}

} // namespace

// A short Read is retried from where it stopped. For example, asking for 30 bytes may take a read
// of 10 and then one of 20. Only a Read that returns zero stops the loop, and then the count so
// far is returned.
size_t ZpReadUpTo(TStream& stream, std::span<uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const size_t got = stream.Read(buffer.subspan(done));
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

TZpZipLocalFileHeader ZpLocalHeaderFor(const TZpZipDirectoryFileHeader& header)
{
    TZpZipLocalFileHeader local;
    local.VersionNeededToExtract = header.VersionNeededToExtract;
    local.GeneralPurposeFlags = header.GeneralPurposeFlags;
    local.CompressionMethod = header.CompressionMethod;
    local.LastModFileTime = header.LastModFileTime;
    local.LastModFileDate = header.LastModFileDate;
    local.Crc32 = header.Crc32;
    local.CompressedSize = header.CompressedSize;
    local.UncompressedSize = header.UncompressedSize;
    // The name is copied as raw bytes, so the local and directory names stay byte-identical.
    local.FileName = header.FileName;
    // Readers compare the local name with the directory's; both carry the
    // same Unicode path.
    bool found = false;
    // The Unicode block is assigned, which drops anything else. The AES block is then appended, so
    // every other directory extra block is left out of the local header.
    const std::string unicode = ZpExtraBlock(header.ExtraField, kZpExtraUnicodePath, found);
    if (found)
        local.ExtraField = ZpExtraBlockOf(kZpExtraUnicodePath, unicode);
    const std::string aes = ZpExtraBlock(header.ExtraField, kZpExtraAes, found);
    if (found)
        local.ExtraField += ZpExtraBlockOf(kZpExtraAes, aes);
    // A size too wide for its field: the local ZIP64 block holds both.
    if (header.UncompressedSize == 0xFFFFFFFFu || header.CompressedSize == 0xFFFFFFFFu) {
        // If the ZIP64 block is absent, wide is empty, so any take that needs 8 bytes throws
        // EZpZipInvalid.
        const std::string wide = ZpExtraBlock(header.ExtraField, kZpExtraZip64, found);
        const auto* w = reinterpret_cast<const uint8_t*>(wide.data());
        size_t at = 0;
        // Only a field holding 0xFFFFFFFF consumes the next 8 bytes of the block. A narrow field
        // is widened as it is.
        const auto take = [&](uint32_t field) -> uint64_t {
            if (field != 0xFFFFFFFFu)
                return field;
            if (at + 8 > wide.size())
                throw EZpZipInvalid();
            at += 8;
            return ZpGet64(w + at - 8);
        };
        // Uncompressed is taken before compressed because that is the order the directory's ZIP64
        // block stores them. With UncompressedSize 0xFFFFFFFF and CompressedSize 1000, plain comes
        // from bytes 0 to 7 and packed stays 1000.
        const uint64_t plain = take(header.UncompressedSize);
        const uint64_t packed = take(header.CompressedSize);
        std::string sizes(16, '\0');
        ZpPut64(reinterpret_cast<uint8_t*>(sizes.data()), plain);
        ZpPut64(reinterpret_cast<uint8_t*>(sizes.data()) + 8, packed);
        // Both local fields become 0xFFFFFFFF because the local block always carries both sizes,
        // even when only one overflowed.
        local.CompressedSize = local.UncompressedSize = 0xFFFFFFFFu;
        // The ZIP64 block is placed ahead of the Unicode and AES blocks.
        local.ExtraField = ZpExtraBlockOf(kZpExtraZip64, sizes) + local.ExtraField;
    }
    return local;
}

void TZpZipLocalFileHeader::Write(TStream& stream) const
{
    std::array<uint8_t, kFixedSize> b{};
    ZpPut32(&b[0], kZpLocalFileHeaderSig);
    PutSharedFields(&b[4], *this);
    // Both Len16 checks run before WriteBuffer, so an over-long name or extra field throws before
    // any byte of the record reaches the stream.
    ZpPut16(&b[26], Len16(FileName));
    ZpPut16(&b[28], Len16(ExtraField));
    stream.WriteBuffer(b);
    WriteText(stream, FileName);
    WriteText(stream, ExtraField);
}

void TZpZipLocalFileHeader::Read(TStream& stream)
{
    std::array<uint8_t, kFixedSize> b{};
    ReadExact(stream, b.data(), b.size());
    ExpectSignature(&b[0], kZpLocalFileHeaderSig);
    GetSharedFields(&b[4], *this);
    // The lengths come from the fixed part, so the name and extra field are read in the same order
    // they were written.
    const uint16_t nameLen = ZpGet16(&b[26]);
    const uint16_t extraLen = ZpGet16(&b[28]);
    FileName = ReadText(stream, nameLen);
    ExtraField = ReadText(stream, extraLen);
}

void TZpZipDataDescriptor::Write(TStream& stream) const
{
    std::array<uint8_t, kSize> b{};
    // The descriptor is always written with its signature, making it 16 bytes.
    ZpPut32(&b[0], kZpDataDescriptorSig);
    ZpPut32(&b[4], Crc32);
    ZpPut32(&b[8], CompressedSize);
    ZpPut32(&b[12], UncompressedSize);
    stream.WriteBuffer(b);
}

void TZpZipDataDescriptor::Read(TStream& stream)
{
    std::array<uint8_t, kSize> b{};
    ReadExact(stream, b.data(), b.size());
    // A descriptor stored without its leading signature fails here with EZpZipInvalid.
    ExpectSignature(&b[0], kZpDataDescriptorSig);
    Crc32 = ZpGet32(&b[4]);
    CompressedSize = ZpGet32(&b[8]);
    UncompressedSize = ZpGet32(&b[12]);
}

void TZpZipDirectoryFileHeader::Write(TStream& stream) const
{
    std::array<uint8_t, kFixedSize> b{};
    ZpPut32(&b[0], kZpDirectoryFileHeaderSig);
    ZpPut16(&b[4], VersionMadeBy);
    PutSharedFields(&b[6], *this);
    // All three lengths are checked before the fixed part is written, so an over-long comment
    // leaves nothing half-written.
    ZpPut16(&b[28], Len16(FileName));
    ZpPut16(&b[30], Len16(ExtraField));
    ZpPut16(&b[32], Len16(FileComment));
    ZpPut16(&b[34], DiskNumberStart);
    ZpPut16(&b[36], InternalFileAttributes);
    ZpPut32(&b[38], ExternalFileAttributes);
    ZpPut32(&b[42], RelativeOffsetOfLocalHeader);
    stream.WriteBuffer(b);
    WriteText(stream, FileName);
    WriteText(stream, ExtraField);
    WriteText(stream, FileComment);
}

void TZpZipDirectoryFileHeader::Read(TStream& stream)
{
    std::array<uint8_t, kFixedSize> b{};
    ReadExact(stream, b.data(), b.size());
    ExpectSignature(&b[0], kZpDirectoryFileHeaderSig);
    VersionMadeBy = ZpGet16(&b[4]);
    GetSharedFields(&b[6], *this);
    const uint16_t nameLen = ZpGet16(&b[28]);
    const uint16_t extraLen = ZpGet16(&b[30]);
    const uint16_t commentLen = ZpGet16(&b[32]);
    DiskNumberStart = ZpGet16(&b[34]);
    InternalFileAttributes = ZpGet16(&b[36]);
    ExternalFileAttributes = ZpGet32(&b[38]);
    RelativeOffsetOfLocalHeader = ZpGet32(&b[42]);
    FileName = ReadText(stream, nameLen);
    ExtraField = ReadText(stream, extraLen);
    // The comment follows the extra field, so all three variable parts must be read in this order.
    FileComment = ReadText(stream, commentLen);
}

void TZpZipDirectoryFileFooter::Write(TStream& stream) const
{
    std::array<uint8_t, kFixedSize> b{};
    ZpPut32(&b[0], kZpEndOfDirectorySig);
    ZpPut16(&b[4], NumberOfThisDisk);
    ZpPut16(&b[6], DiskWithStartOfDirectory);
    ZpPut16(&b[8], EntriesOnThisDisk);
    ZpPut16(&b[10], TotalEntries);
    ZpPut32(&b[12], DirectorySize);
    ZpPut32(&b[16], DirectoryOffset);
    // The comment length is checked before the 22 fixed bytes are written.
    ZpPut16(&b[20], Len16(ZipComment));
    stream.WriteBuffer(b);
    WriteText(stream, ZipComment);
}

void TZpZipDirectoryFileFooter::Read(TStream& stream)
{
    std::array<uint8_t, kFixedSize> b{};
    ReadExact(stream, b.data(), b.size());
    ExpectSignature(&b[0], kZpEndOfDirectorySig);
    NumberOfThisDisk = ZpGet16(&b[4]);
    DiskWithStartOfDirectory = ZpGet16(&b[6]);
    EntriesOnThisDisk = ZpGet16(&b[8]);
    TotalEntries = ZpGet16(&b[10]);
    DirectorySize = ZpGet32(&b[12]);
    DirectoryOffset = ZpGet32(&b[16]);
    const uint16_t commentLen = ZpGet16(&b[20]);
    // Trailing garbage may leave the comment short; keep what is there.
    std::string comment(commentLen, '\0');
    // The string shrinks to the bytes actually read. A stream ending inside the comment is not an
    // error here, unlike every other read in this file.
    comment.resize(ZpReadUpTo(stream, std::span(reinterpret_cast<uint8_t*>(comment.data()), comment.size())));
    ZipComment = std::move(comment);
}

void TZpZip64EndRecord::Write(TStream& stream) const
{
    std::array<uint8_t, kFixedSize> b{};
    ZpPut32(&b[0], kZpZip64EndSig);
    // 56 - 12 = 44, which excludes the signature and the 8-byte size field itself.
    ZpPut64(&b[4], kFixedSize - 12); // the size counts what follows the size field
    ZpPut16(&b[12], VersionMadeBy);
    ZpPut16(&b[14], VersionNeededToExtract);
    ZpPut32(&b[16], NumberOfThisDisk);
    ZpPut32(&b[20], DiskWithStartOfDirectory);
    ZpPut64(&b[24], EntriesOnThisDisk);
    ZpPut64(&b[32], TotalEntries);
    ZpPut64(&b[40], DirectorySize);
    ZpPut64(&b[48], DirectoryOffset);
    stream.WriteBuffer(b);
}

void TZpZip64EndRecord::Read(TStream& stream)
{
    std::array<uint8_t, kFixedSize> b{};
    ReadExact(stream, b.data(), b.size());
    ExpectSignature(&b[0], kZpZip64EndSig);
    // A recorded size below 44 is rejected. A larger one is accepted, and nothing past the 56
    // fixed bytes is read.
    if (ZpGet64(&b[4]) < kFixedSize - 12)
        throw EZpZipInvalid();
    VersionMadeBy = ZpGet16(&b[12]);
    VersionNeededToExtract = ZpGet16(&b[14]);
    NumberOfThisDisk = ZpGet32(&b[16]);
    DiskWithStartOfDirectory = ZpGet32(&b[20]);
    EntriesOnThisDisk = ZpGet64(&b[24]);
    TotalEntries = ZpGet64(&b[32]);
    DirectorySize = ZpGet64(&b[40]);
    DirectoryOffset = ZpGet64(&b[48]);
}

void TZpZip64Locator::Write(TStream& stream) const
{
    std::array<uint8_t, kSize> b{};
    ZpPut32(&b[0], kZpZip64LocatorSig);
    ZpPut32(&b[4], DiskWithEndRecord);
    ZpPut64(&b[8], EndRecordOffset);
    // TotalDisks defaults to 1 in the header, so a one-disk archive writes 1 here.
    ZpPut32(&b[16], TotalDisks);
    stream.WriteBuffer(b);
}

void TZpZip64Locator::Read(TStream& stream)
{
    std::array<uint8_t, kSize> b{};
    ReadExact(stream, b.data(), b.size());
    ExpectSignature(&b[0], kZpZip64LocatorSig);
    DiskWithEndRecord = ZpGet32(&b[4]);
    EndRecordOffset = ZpGet64(&b[8]);
    TotalDisks = ZpGet32(&b[16]);
}

std::string ZpExtraBlock(const std::string& extra, uint16_t tag, bool& found)
{
    found = false;
    size_t p = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(extra.data());
    // Each pass needs at least a 4-byte tag and length. For example, with a 16-byte ZIP64 block at
    // 0 followed by a tag 0x7075 block of length 5, p moves from 0 to 20, and the data is the
    // substring from 24 of length 5.
    while (p + 4 <= extra.size()) {
        const uint16_t id = ZpGet16(b + p);
        const uint16_t len = ZpGet16(b + p + 2);
        // A block whose length runs past the end stops the walk, and found stays false even if a
        // later tag would have matched.
        if (p + 4 + len > extra.size())
            break;
        if (id == tag) {
            found = true;
            return extra.substr(p + 4, len);
        }
        p += 4 + len;
    }
    return {};
}

// Every block with the tag is dropped, not just the first. Other blocks keep their order.
std::string ZpWithoutExtraBlock(const std::string& extra, uint16_t tag)
{
    std::string kept;
    size_t p = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(extra.data());
    while (p + 4 <= extra.size()) {
        // The same truncated-block rule as ZpExtraBlock applies: the walk stops, and the unparsed
        // tail is appended unchanged.
        const uint16_t len = ZpGet16(b + p + 2);
        if (p + 4 + len > extra.size())
            break;
        if (ZpGet16(b + p) != tag)
            kept += extra.substr(p, 4 + len);
        p += 4 + len;
    }
    // Bytes that do not form a block are kept as they were.
    return kept + extra.substr(p);
}

std::string ZpExtraBlockOf(uint16_t tag, const std::string& data)
{
    // The 4-byte head holds the tag and then the data length, both little-endian, followed by the
    // data itself.
    std::string block(4, '\0');
    auto* b = reinterpret_cast<uint8_t*>(block.data());
    ZpPut16(b, tag);
    ZpPut16(b + 2, static_cast<uint16_t>(data.size()));
    return block + data;
}
