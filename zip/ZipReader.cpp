// TZpZipArchive, reading: finding the end record and loading the central
// directory into items (ReadZip). The class is declared in ZipArchive.h.
#include "zip/ZipArchive.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <vector>

#include "zip/ZipFileSystem.h"
#include "zip/deflate/Errors.h"

namespace {

uint32_t Read32At(TStream& stream, int64_t position, bool& ok)
{
    std::array<uint8_t, 4> b{};
    ok = false;
    if (position < 0)
        return 0;
    stream.SetPosition(position);
    if (ZpReadUpTo(stream, b) < b.size())
        return 0;
    ok = true;
    return ZpGet32(b.data());
}

} // namespace

// ---- reading ---------------------------------------------------------------------

int64_t TZpZipArchive::FindEndRecord(TStream& stream)
{
    constexpr int64_t kFixed = TZpZipDirectoryFileFooter::kFixedSize;
    // The search stays on the current disk of a span stream.
    TZpSpanSuspend suspend(stream);
    const int64_t saved = stream.Position();
    const int64_t size = stream.Size();
    const int64_t kLimit = dynamic_cast<TZpSpanStream*>(&stream) && size > 0 && size < 65536 ? size : 65536;

    if (size >= kFixed) {
        std::array<uint8_t, kFixed> b{};
        stream.SetPosition(size - kFixed);
        if (ZpReadUpTo(stream, b) == b.size() && ZpGet32(b.data()) == kZpEndOfDirectorySig && ZpGet16(&b[20]) == 0) {
            stream.SetPosition(size - kFixed);
            return size - kFixed;
        }
    }

    // The record ends the file, followed by at most a 65,535-byte comment:
    // nothing before that can be it, so a large file that is not an
    // archive is refused without reading it all.
    const int64_t floor = std::max<int64_t>(0, size - (kFixed + 0xFFFF));
    int64_t window = 512;
    int64_t windowEnd = size;
    std::vector<uint8_t> buffer;
    for (;;) {
        int64_t start = windowEnd - window;
        const bool last = start <= floor;
        if (last)
            start = floor;
        buffer.resize(static_cast<size_t>(windowEnd - start));
        stream.SetPosition(start);
        const size_t got = ZpReadUpTo(stream, buffer);
        if (got < static_cast<size_t>(kFixed))
            break;
        for (int64_t i = static_cast<int64_t>(got) - kFixed; i >= 0; --i) {
            const uint8_t* p = buffer.data() + i;
            if (ZpGet32(p) != kZpEndOfDirectorySig)
                continue;
            const int64_t after = size - (start + i + kFixed);
            if (after >= ZpGet16(p + 20)) {
                stream.SetPosition(start + i);
                return start + i;
            }
        }
        if (last)
            break;
        window = std::min(window * 2, kLimit);
        windowEnd = start + 4;
    }
    stream.SetPosition(saved);
    return -1;
}

void TZpZipArchive::ReadZip()
{
    AutoImageNames = false;
    Items.Clear();
    if (Stream()->Size() == 0)
        return;
    const int64_t endPos = LocateEndRecord();
    const int64_t directoryEnd = ReadEndRecord(endPos);
    const int64_t prefix = IsSpanned ? 0 : PrefixLength(directoryEnd);
    Directory.Offset += prefix;
    const int64_t smallestOffset = ReadDirectory(directoryEnd, prefix);
    if (!IsSpanned)
        RefuseOverlaps();
    if (IsExecutable && smallestOffset >= 0)
        StubSize = smallestOffset;
    IsDirty = false;
}

int64_t TZpZipArchive::LocateEndRecord()
{
    TStream& stream = *Stream();
    bool ok = false;
    const uint32_t first = Read32At(stream, 0, ok);
    if (!ok) {
        Status = ArchiveStatus::Invalid;
        throw EZpZipInvalid();
    }
    IsExecutable = (first & 0xFFFF) == 0x5A4D; // "MZ"
    if (OwnsStream() && !ArchiveName.empty())
        IsDriveRemovable = DriveIsRemovable(ArchiveName);

    const bool marker = first == kZpDataDescriptorSig || first == kZpSingleDiskMarker;
    int64_t endPos = -1;
    if (!marker) {
        endPos = FindEndRecord(stream);
        if (endPos < 0)
            throw EZpZipInvalid();
    } else if (!IsDriveRemovable) {
        endPos = FindEndRecord(stream);
    }
    if (endPos >= 0)
        return endPos;
    if ((first & 0xFFFF) != (kZpLocalFileHeaderSig & 0xFFFF)) { // "PK"
        Status = ArchiveStatus::Invalid;
        throw EZpZipInvalid();
    }
    // Only a removable drive can change what the name holds, and only a
    // handler can ask for that; otherwise one look is all there is.
    int tries = 0;
    while (endPos < 0) {
        if (tries++ > 0 && (!IsDriveRemovable || !OnRequestLastDisk))
            throw EZpZipInvalid();
        bool abort = false;
        RequestDisk(-1, abort);
        if (abort)
            throw EZpUserAbort();
        endPos = FindEndRecord(*Stream());
    }
    IsSpanned = true;
    return endPos;
}

int64_t TZpZipArchive::ReadEndRecord(int64_t endPos)
{
    TStream& s = *Stream();
    s.SetPosition(endPos);
    Footer.Read(s);
    Directory = {Footer.NumberOfThisDisk, Footer.EntriesOnThisDisk, Footer.TotalEntries, Footer.DirectorySize,
                 Footer.DirectoryOffset};
    IsZip64 = false;
    int64_t directoryEnd = endPos;
    // The locator makes an archive ZIP64, whatever the end record holds
    // (its fields may be placeholders or simply wrong): the ZIP64 end
    // record's values are taken. 65,535 entries alone are a plain count.
    bool ok = false;
    if (endPos >= static_cast<int64_t>(TZpZip64Locator::kSize) &&
        Read32At(s, endPos - TZpZip64Locator::kSize, ok) == kZpZip64LocatorSig && ok)
        directoryEnd = ReadZip64EndRecord(endPos - TZpZip64Locator::kSize);
    CurrentDisk = static_cast<uint16_t>(std::min<uint32_t>(Directory.ThisDisk, 0xFFFF));
    if (Directory.ThisDisk != 0)
        IsSpanned = true;
    if (IsSpanned && !IsDriveRemovable)
        AutoImageNames = true;
    if (!IsSpanned && (Directory.Offset > directoryEnd || Directory.Size > directoryEnd))
        throw EZpZipInvalid();
    return directoryEnd;
}

int64_t TZpZipArchive::ReadZip64EndRecord(int64_t locatorPos)
{
    TStream& s = *Stream();
    s.SetPosition(locatorPos);
    TZpZip64Locator locator;
    locator.Read(s);
    // The record is on the disk of the end record (any other would be a
    // set laid out against every writer's habit).
    if (locator.TotalDisks > 0 && locator.DiskWithEndRecord + 1 != locator.TotalDisks)
        throw EZpZipInvalid();
    // Where the locator says, or, in an archive moved behind a prefix,
    // right before the locator.
    int64_t at = -1;
    bool ok = false;
    if (locator.EndRecordOffset <= uint64_t(locatorPos) &&
        Read32At(s, static_cast<int64_t>(locator.EndRecordOffset), ok) == kZpZip64EndSig && ok)
        at = static_cast<int64_t>(locator.EndRecordOffset);
    else if (const int64_t before = locatorPos - static_cast<int64_t>(TZpZip64EndRecord::kFixedSize);
             Read32At(s, before, ok) == kZpZip64EndSig && ok)
        at = before;
    if (at < 0)
        throw EZpZipInvalid();
    s.SetPosition(at);
    TZpZip64EndRecord record;
    record.Read(s);
    constexpr uint64_t kMost = uint64_t(INT64_MAX);
    if (record.EntriesOnThisDisk > kMost || record.TotalEntries > kMost || record.DirectorySize > kMost ||
        record.DirectoryOffset > kMost)
        throw EZpZipInvalid();
    Directory = {record.NumberOfThisDisk, static_cast<int64_t>(record.EntriesOnThisDisk),
                 static_cast<int64_t>(record.TotalEntries), static_cast<int64_t>(record.DirectorySize),
                 static_cast<int64_t>(record.DirectoryOffset)};
    IsZip64 = true;
    return at;
}

int64_t TZpZipArchive::PrefixLength(int64_t directoryEnd)
{
    // Offsets count from the archive's own start; with a program or padding
    // in front they fall short by its length. Where the directory is not at
    // its offset but does end where the end record begins, the difference
    // is that prefix (the correction the peers make).
    if (Directory.Size == 0 || Directory.Offset + Directory.Size == directoryEnd)
        return 0;
    TStream& s = *Stream();
    bool ok = false;
    if (Read32At(s, Directory.Offset, ok) == kZpDirectoryFileHeaderSig && ok)
        return 0;
    const int64_t start = directoryEnd - Directory.Size;
    if (start > Directory.Offset && Read32At(s, start, ok) == kZpDirectoryFileHeaderSig && ok)
        return start - Directory.Offset;
    return 0;
}

int64_t TZpZipArchive::ReadDirectory(int64_t directoryEnd, int64_t prefix)
{
    TStream* cur = Stream();
    cur->SetPosition(Directory.Offset);
    int64_t count = 0;
    int64_t smallestOffset = -1;
    for (;;) {
        cur = Stream();
        const int64_t pos = cur->Position();
        if (CurrentDisk == Directory.ThisDisk && pos >= directoryEnd) {
            if (pos > directoryEnd)
                throw EZpZipInvalid();
            break;
        }
        if (IsSpanned && CurrentDisk < Directory.ThisDisk &&
            (count == Directory.EntriesOnThisDisk || pos >= cur->Size())) {
            ++CurrentDisk;
            bool abort = false;
            RequestDisk(CurrentDisk, abort);
            if (abort)
                throw EZpUserAbort();
            continue;
        }
        TZpZipDirectoryFileHeader header;
        header.Read(*cur);
        auto item = std::make_unique<TZpZipItem>(std::move(header));
        if (prefix > 0)
            item->SetLocation(item->DiskNumberStart(), item->LocalHeaderOffset() + prefix);
        if (smallestOffset < 0 || item->LocalHeaderOffset() < smallestOffset)
            smallestOffset = item->LocalHeaderOffset();
        item->Action = ItemAction::Unchanged;
        Items.Add(std::move(item));
        ++count;
        bool abort = false;
        DoArchiveProgress(PercentOf(count, Directory.TotalEntries), abort);
        if (abort) {
            Status = ArchiveStatus::Invalid;
            throw EZpUserAbort();
        }
    }
    bool abort = false;
    DoArchiveProgress(100, abort);
    return smallestOffset;
}

void TZpZipArchive::RefuseOverlaps()
{
    // Each entry holds at least a local header and its packed data before
    // the next one (or the directory) starts. Entries that share headers or
    // data would decode the same bytes again and again (a bomb), so the
    // archive is refused as the peers refuse it.
    std::vector<std::pair<int64_t, int64_t>> spans; // start, least end
    spans.reserve(static_cast<size_t>(Items.Count()));
    for (int i = 0; i < Items.Count(); ++i) {
        const auto& item = static_cast<const TZpZipItem&>(Items[i]);
        const int64_t start = item.LocalHeaderOffset();
        // ZIP64 sizes and offsets come from the archive: a sum past the
        // range ends beyond any directory and counts as an overlap.
        int64_t end = 0;
        if (__builtin_add_overflow(start, static_cast<int64_t>(TZpZipLocalFileHeader::kFixedSize), &end) ||
            __builtin_add_overflow(end, item.CompressedSize(), &end))
            end = INT64_MAX;
        spans.emplace_back(start, end);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        const int64_t next = i + 1 < spans.size() ? spans[i + 1].first : Directory.Offset;
        if (spans[i].second > next)
            throw EZpZipOverlap();
    }
}
