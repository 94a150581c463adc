/*
 * Decides whether the disk in the drive is the one a spanned read asked for. The label check reads
 * the drive's volume label and takes the three digits after the set prefix as the disk number. The
 * content check finds the entry the central directory places lowest on that disk and compares its
 * local header with the directory's record. ZpWrongDiskText runs the content check only when the
 * label check passes. ZpRefuseDisk either hands the reason to OnWrongDisk or invalidates the
 * archive and throws.
 */
#include "zip/DiskIdentity.h"

#include <cstdio>

#include "platform/Drives.h"
#include "zip/deflate/Errors.h"
#include "zip/SpanStream.h"
#include "zip/ZipRecords.h"

namespace {

// The number a set's label gives its disk; 0 for any other label.
int LabelNumber(const std::string& label)
{
    constexpr std::string_view kPrefix = "PKBACK# ";
    // Example: "PKBACK# 002" has 8 + 3 characters and gives 2; "PKBACK# 02" has the wrong length
    // and gives 0.
    if (label.size() != kPrefix.size() + 3 || !label.starts_with(kPrefix))
        return 0;
    int n = 0;
    for (char c : label.substr(kPrefix.size())) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The local header the directory puts first on disk `index` is there.
bool HoldsItsFirstEntry(TZpZipArchive& archive, int index)
{
    const TZpZipItem* first = nullptr;
    for (int i = 0; i < archive.Items.Count(); ++i) {
        const auto& item = static_cast<const TZpZipItem&>(archive.Items[i]);
        // The lowest local-header offset on that disk marks the entry whose header should be found
        // first.
        if (item.Header.DiskNumberStart == index &&
            (!first || item.Header.RelativeOffsetOfLocalHeader < first->Header.RelativeOffsetOfLocalHeader))
            first = &item;
    }
    if (first == nullptr || archive.Stream() == nullptr)
        return true; // the directory is still being read, or nothing starts here
    TStream& stream = *archive.Stream();
    const TZpSpanSuspend suspend(stream);
    const int64_t saved = stream.Position();
    bool same = false;
    try {
        const int64_t offset = first->Header.RelativeOffsetOfLocalHeader;
        // A header is read only when its fixed part fits in the stream; otherwise same stays
        // false.
        if (offset + int64_t(TZpZipLocalFileHeader::kFixedSize) <= stream.Size()) {
            stream.SetPosition(offset);
            TZpZipLocalFileHeader local;
            local.Read(stream);
            // With the data-descriptor flag, a local header's CRC is commonly zero, so only the
            // name is compared then.
            same = local.FileName == first->Header.FileName &&
                   ((local.GeneralPurposeFlags & kZpFlagDataDescriptor) || local.Crc32 == first->Header.Crc32);
        }
    } catch (const std::exception&) {
        same = false; // no local header there at all
    }
    // The saved position is restored both after a read and after a caught failure.
    stream.SetPosition(saved);
    return same;
}

} // namespace

std::string ZpWrongLabelText(const TZpZipArchive& archive, int number)
{
    const std::string& name = archive.ArchiveName;
    // Only names that start with a drive letter and a colon, such as "A:\set.zip", are checked.
    if (name.size() < 2 || name[1] != ':')
        return {};
    const std::string drive = name.substr(0, 2);
    std::string label;
    const int labelled = GetVolumeLabel(drive + "\\", label) ? LabelNumber(label) : 0;
    // An unlabelled disk (0) or a label naming the asked number passes.
    if (labelled == 0 || labelled == number)
        return {};
    return "The disk in drive " + drive + " is disk " + std::to_string(labelled) + " of a backup set (" + label +
           "), not disk " + std::to_string(number) + ".";
}

std::string ZpWrongDiskText(TZpZipArchive& archive, int number)
{
    if (std::string wrong = ZpWrongLabelText(archive, number); !wrong.empty())
        return wrong;
    // number counts from 1 and DiskNumberStart counts from 0, so disk 3 is checked as index 2.
    if (!HoldsItsFirstEntry(archive, number - 1))
        return "The disk in drive " + archive.ArchiveName.substr(0, 2) + " is not disk " + std::to_string(number) +
               " of this backup set: it belongs to another one.";
    return {};
}

void ZpRefuseDisk(TZpZipArchive& archive, const std::string& why)
{
    if (!archive.OnWrongDisk) {
        // Without a handler, the archive is marked Invalid before the reason is thrown.
        archive.Status = ArchiveStatus::Invalid;
        throw EZpException(why);
    }
    archive.OnWrongDisk(why);
}
