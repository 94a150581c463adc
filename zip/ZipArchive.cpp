/*
 * Builds ZIP entries from their central directory records, keeps each record in step with the
 * entry's full-width values, and sends the archive's extraction and testing to pluggable helpers.
 * A TZpZipItem made from a record takes oversized fields from the ZIP64 extra block and decodes
 * its name. Changing a size or the location stores the 64-bit value first, then SettleWideFields
 * rewrites the record's fields and its ZIP64 block from those values. SetFileName encodes the
 * stored name and adds a Unicode path block for non-ASCII names, which DecodeName checks on the
 * way back in.
 */
#include "zip/ZipArchive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "zip/deflate/Errors.h"
#include "zip/HostNameBytes.h"
#include "zip/ZipFileSystem.h"
#include "zip/deflate/Crc32.h"

namespace {

// Host system number for Unix, as found in the high byte of VersionMadeBy.
constexpr uint8_t kHostUnix = 3;

bool HasHighBytes(const std::string& s)
{
    // True when any byte is 0x80 or above; an empty string gives false.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

} // namespace

// ---- TZpZipItem ---------------------------------------------------------------

TZpZipItem::TZpZipItem(TZpZipDirectoryFileHeader header)
    : Header(std::move(header)),
      packedSize_(Header.CompressedSize),
      plainSize_(Header.UncompressedSize),
      localOffset_(Header.RelativeOffsetOfLocalHeader),
      diskStart_(Header.DiskNumberStart)
{
    // A field at its largest value stands for one in the ZIP64 block, which
    // holds only those, in this order.
    bool found = false;
    const std::string wide = ZpExtraBlock(Header.ExtraField, kZpExtraZip64, found);
    if (found) {
        const auto* p = reinterpret_cast<const uint8_t*>(wide.data());
        size_t at = 0;
        // Consumes the next 8 bytes only for a field holding 0xFFFFFFFF. If only the compressed
        // size is saturated, it is read from bytes 0..7 of the block. A block that is too short,
        // or a value above INT64_MAX, throws, so the full-width values are never negative.
        const auto take = [&](uint32_t field, auto& value) {
            if (field != 0xFFFFFFFFu)
                return;
            if (at + 8 > wide.size())
                throw EZpZipInvalid();
            const uint64_t v = ZpGet64(p + at);
            if (v > uint64_t(INT64_MAX))
                throw EZpZipInvalid();
            value = static_cast<int64_t>(v);
            at += 8;
        };
        // The calls must keep this order (uncompressed, compressed, offset), because `at` advances
        // only past fields that were present.
        take(Header.UncompressedSize, plainSize_);
        take(Header.CompressedSize, packedSize_);
        take(Header.RelativeOffsetOfLocalHeader, localOffset_);
        // The 4-byte disk number is read only when present; a block too short for it leaves
        // diskStart_ at 0xFFFF and does not throw.
        if (Header.DiskNumberStart == 0xFFFF && at + 4 <= wide.size())
            diskStart_ = ZpGet32(p + at);
    }

    TZpArchiveItem::SetFileName(DecodeName(Header));
    const std::string name = TZpArchiveItem::FileName();
    DiskFileName = ZpReplaceAll(name, '/', '\\');
    // A trailing '/' or '\\' marks a folder; an empty name is never one.
    IsDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string TZpZipItem::DecodeName(const TZpZipDirectoryFileHeader& header)
{
    const std::string& raw = header.FileName;
    if (header.GeneralPurposeFlags & kZpFlagUtf8)
        return ZpIsValidUtf8(raw) ? raw : ZpAnsiToUtf8(raw);
    bool found = false;
    const std::string unicode = ZpExtraBlock(header.ExtraField, kZpExtraUnicodePath, found);
    // Version 1, CRC-32 of the raw name, then the UTF-8 name: trusted only
    // while the raw name is the one it was made for.
    if (found && unicode.size() > 5 && unicode[0] == 1) {
        const auto* u = reinterpret_cast<const uint8_t*>(unicode.data());
        const uint32_t crc = ZpCrc32(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
        const std::string name = unicode.substr(5);
        if (ZpGet32(u + 1) == crc && ZpIsValidUtf8(name))
            return name;
    }
    // Headers for which ZpIsHostBytesName holds keep their bytes unconverted.
    if (ZpIsHostBytesName(header))
        return raw;
    const uint8_t host = static_cast<uint8_t>(header.VersionMadeBy >> 8);
    if (host == kZpHostMsDos)
        return ZpOemToUtf8(raw);
    // Unix tools write the bytes of the local file system, UTF-8 nowadays.
    if (host == kHostUnix && HasHighBytes(raw) && ZpIsValidUtf8(raw))
        return raw;
    return ZpAnsiToUtf8(raw);
}

void TZpZipItem::SetCompressedSize(int64_t value)
{
    // A negative size throws; SettleWideFields then brings the record's fields in line with the
    // new value.
    if (value < 0)
        throw EZpFileTooLarge();
    packedSize_ = value;
    SettleWideFields();
}

void TZpZipItem::SetLocation(uint32_t disk, int64_t offset)
{
    diskStart_ = disk;
    localOffset_ = offset;
    SettleWideFields();
}

void TZpZipItem::SettleWideFields()
{
    std::string block;
    const auto put = [&block](int64_t value, uint32_t& field) {
        // The test is strictly less than, because 0xFFFFFFFF itself marks a ZIP64 field. For
        // example, 5,000,000,000 stores 0xFFFFFFFF in the field and appends 8 bytes to the block.
        if (value < 0xFFFFFFFFLL) {
            field = static_cast<uint32_t>(value);
            return;
        }
        field = 0xFFFFFFFFu;
        uint8_t b[8];
        ZpPut64(b, static_cast<uint64_t>(value));
        block.append(reinterpret_cast<const char*>(b), sizeof b);
    };
    put(plainSize_, Header.UncompressedSize);
    put(packedSize_, Header.CompressedSize);
    put(localOffset_, Header.RelativeOffsetOfLocalHeader);
    // Disks from 0xFFFF up saturate the 16-bit field and add 4 bytes, after any 8-byte values,
    // matching the read order in the constructor.
    Header.DiskNumberStart = static_cast<uint16_t>(std::min<uint32_t>(diskStart_, 0xFFFF));
    if (diskStart_ >= 0xFFFF) {
        uint8_t b[4];
        ZpPut32(b, diskStart_);
        block.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    // Any old ZIP64 block is removed first, so repeated calls never stack blocks. A new block goes
    // first in the extra field. The needed version is raised to 45 but never lowered.
    Header.ExtraField = ZpWithoutExtraBlock(Header.ExtraField, kZpExtraZip64);
    if (!block.empty()) {
        Header.ExtraField = ZpExtraBlockOf(kZpExtraZip64, block) + Header.ExtraField;
        Header.VersionNeededToExtract = std::max<uint16_t>(Header.VersionNeededToExtract, 45);
    }
}

void TZpZipItem::SetFileName(const std::string& value)
{
    TZpArchiveItem::SetFileName(value);
    std::string ansi;
    // The UTF-8 flag is cleared each time, so a renamed entry whose name now fits ANSI is not left
    // marked.
    Header.GeneralPurposeFlags &= static_cast<uint16_t>(~kZpFlagUtf8);
    if (ZpUtf8ToAnsi(value, ansi)) {
        Header.FileName = ansi;
    } else {
        // Only bytes that are UTF-8 may carry the flag; a host name that is
        // not is stored as it is, unmarked.
        Header.FileName = value;
        if (ZpIsValidUtf8(value))
            Header.GeneralPurposeFlags |= kZpFlagUtf8;
    }
    // Readers that take the header's bytes in another code page find the
    // real name beside them: version 1, the CRC-32 of the header's name,
    // the UTF-8 name.
    Header.ExtraField = ZpWithoutExtraBlock(Header.ExtraField, kZpExtraUnicodePath);
    // ASCII-only names get no block. The length cap keeps the block's data, 5-byte head included,
    // within 0xFFFF bytes.
    if (HasHighBytes(value) && ZpIsValidUtf8(value) && value.size() <= 0xFFFF - 5) {
        std::string unicode(5, '\0');
        unicode[0] = 1;
        ZpPut32(reinterpret_cast<uint8_t*>(unicode.data()) + 1,
                ZpCrc32(reinterpret_cast<const uint8_t*>(Header.FileName.data()), Header.FileName.size()));
        Header.ExtraField += ZpExtraBlockOf(kZpExtraUnicodePath, unicode + value);
    }
}

void TZpZipItem::SetIsEncrypted(bool value)
{
    if (value)
        Header.GeneralPurposeFlags |= kZpFlagEncrypted;
    else
        Header.GeneralPurposeFlags &= static_cast<uint16_t>(~kZpFlagEncrypted);
}

void TZpZipItem::SetUncompressedSize(int64_t value)
{
    if (value < 0)
        throw EZpFileTooLarge();
    plainSize_ = value;
    SettleWideFields();
    // The base item is told too, after the record is settled.
    TZpArchiveItem::SetUncompressedSize(value);
}

// ---- TZpZipArchive: construction ---------------------------------------------

TZpZipArchive::TZpZipArchive(const std::string& fileName, TZpOpenMode mode) : TZpArchive(ZpExpandFileName(fileName))
{
    // A created file denies others write access; an opened one shares all access.
    if (mode == omCreate)
        SetOwnedStream(ZpOpenFile(ArchiveName, fmCreate, fsShareDenyWrite));
    else
        SetOwnedStream(ZpOpenFile(ArchiveName, fmOpenRead, fsShareDenyNone));
    Status = ArchiveStatus::Idle;
    StoreOptions = soStripDrive;
}

TZpZipArchive::TZpZipArchive(TStream& stream) : TZpArchive(stream)
{
    Status = ArchiveStatus::Idle;
    StoreOptions = soStripDrive;
}

TZpZipArchive::~TZpZipArchive() = default;

// ---- items -----------------------------------------------------------------------

std::unique_ptr<TZpArchiveItem> TZpZipArchive::MakeItem(const std::string& path, TZpPathKind kind)
{
    auto item = std::make_unique<TZpZipItem>();
    // Method 8 is deflate. The host byte is zero until SetHostSystem changes it.
    item->Header.CompressionMethod = 8;
    item->Header.VersionMadeBy = 20;
    std::string p = path;
    // A link to a folder is no folder of ours: it is refused when read.
    const bool folder = kind == TZpPathKind::Unknown ? !ZpIsLink(p) && ZpDirectoryExists(p)
                                                     : kind == TZpPathKind::Folder;
    if (folder) {
        item->IsDirectory = true;
        // Folder paths get a trailing backslash before the stored name is derived.
        if (p.empty() || p.back() != '\\')
            p += '\\';
    }
    const std::string full = ZpExpandFileName(p);
    if (HasHighBytes(full))
        item->SetHostSystem(kZpHostNtfs);
    item->DiskFileName = full;
    // The name is set after the host is chosen, and ZpMarkHostBytesName runs after both.
    item->SetFileName(StoredNameFor(p));
    ZpMarkHostBytesName(*item);
    // The offset stays zero until the entry is written.
    item->Header.RelativeOffsetOfLocalHeader = 0;
    return item;
}

std::string TZpZipArchive::StoredNameFor(const std::string& path)
{
    // Short 8.3 names do not exist on this platform, so DOS mode keeps the
    // long names.
    StoreOptions |= soStripDrive;
    return ZpStoredNameFor(path, StoreOptions);
}

// ---- extraction through the helpers --------------------------------------------------

void TZpZipArchive::ExtractItemToFile(TZpArchiveItem& item, const std::string& targetName)
{
    // The helpers are empty std::function fields until assigned; each call throws when its helper
    // is missing. The cast requires items of this archive to be TZpZipItem.
    if (!ExtractFileHelper)
        throw EZpException("Cannot extract file - no extraction support provided");
    ExtractFileHelper(*this, static_cast<TZpZipItem&>(item), targetName);
}

void TZpZipArchive::ExtractItemToStream(TZpArchiveItem& item, TStream* target)
{
    if (!ExtractStreamHelper)
        throw EZpException("Cannot extract file - no extraction support provided");
    ExtractStreamHelper(*this, static_cast<TZpZipItem&>(item), target);
}

void TZpZipArchive::TestItem(TZpArchiveItem& item)
{
    if (!TestHelper)
        throw EZpException("Cannot test file - no test support provided");
    TestHelper(*this, static_cast<TZpZipItem&>(item));
}
