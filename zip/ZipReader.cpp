// TZpZipArchive, reading: finding the end record and loading the central
// directory into items (ReadZip). The class is declared in ZipArchive.h.
#include "zip/ZipArchive.h"

#include <algorithm>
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
    ReadEndRecord(endPos);
    const int64_t smallestOffset = ReadDirectory(endPos);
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

void TZpZipArchive::ReadEndRecord(int64_t endPos)
{
    TStream& s = *Stream();
    // A ZIP64 archive keeps its real values in records this reader does not
    // take; reading on would give wrong offsets and sizes. Only the locator
    // says an archive is one: 65,535 entries are a plain count without it.
    if (endPos >= 20) {
        bool okLoc = false;
        if (Read32At(s, endPos - 20, okLoc) == kZpZip64LocatorSig && okLoc)
            throw EZpZip64();
    }
    s.SetPosition(endPos);
    Footer.Read(s);
    if (Footer.DirectoryOffset == 0xFFFFFFFFu || Footer.DirectorySize == 0xFFFFFFFFu)
        throw EZpZip64();
    CurrentDisk = Footer.NumberOfThisDisk;
    if (CurrentDisk != 0)
        IsSpanned = true;
    if (IsSpanned && !IsDriveRemovable)
        AutoImageNames = true;
    if (!IsSpanned && Footer.DirectoryOffset > endPos)
        throw EZpZipInvalid();
}

int64_t TZpZipArchive::ReadDirectory(int64_t endPos)
{
    TStream* cur = Stream();
    cur->SetPosition(Footer.DirectoryOffset);
    int count = 0;
    int64_t smallestOffset = -1;
    for (;;) {
        cur = Stream();
        const int64_t pos = cur->Position();
        if (CurrentDisk == Footer.NumberOfThisDisk && pos >= endPos) {
            if (pos > endPos)
                throw EZpZipInvalid();
            break;
        }
        if (IsSpanned && CurrentDisk < Footer.NumberOfThisDisk &&
            (count == Footer.EntriesOnThisDisk || pos >= cur->Size())) {
            ++CurrentDisk;
            bool abort = false;
            RequestDisk(CurrentDisk, abort);
            if (abort)
                throw EZpUserAbort();
            continue;
        }
        TZpZipDirectoryFileHeader header;
        header.Read(*cur);
        if ((header.CompressedSize == 0xFFFFFFFFu || header.UncompressedSize == 0xFFFFFFFFu ||
             header.RelativeOffsetOfLocalHeader == 0xFFFFFFFFu)) {
            bool found = false;
            ZpExtraBlock(header.ExtraField, kZpExtraZip64, found);
            if (found)
                throw EZpZip64();
        }
        if (smallestOffset < 0 || header.RelativeOffsetOfLocalHeader < smallestOffset)
            smallestOffset = header.RelativeOffsetOfLocalHeader;
        auto item = std::make_unique<TZpZipItem>(std::move(header));
        item->Action = ItemAction::Unchanged;
        Items.Add(std::move(item));
        ++count;
        bool abort = false;
        DoArchiveProgress(PercentOf(count, Footer.TotalEntries), abort);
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
        const auto& h = static_cast<const TZpZipItem&>(Items[i]).Header;
        const int64_t start = h.RelativeOffsetOfLocalHeader;
        spans.emplace_back(start, start + static_cast<int64_t>(TZpZipLocalFileHeader::kFixedSize) + h.CompressedSize);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        const int64_t next = i + 1 < spans.size() ? spans[i + 1].first : static_cast<int64_t>(Footer.DirectoryOffset);
        if (spans[i].second > next)
            throw EZpZipOverlap();
    }
}
