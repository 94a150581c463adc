// Per-item compression for the ZIP writer: the insert helpers the zipper
// installs on an archive, and the two ways an entry's data is produced.
#pragma once

#include <memory>
#include <string>

#include "platform/Stream.h"
#include "zip/ZipFileSystem.h"
#include "zip/ZipArchive.h"

// Compresses the item's disk file into target (the item's own scratch):
// ZpOpenFileItem, ZipStreamItem, ZpCheckFileItem.
void ZipFileItem(TZpZipArchive& archive, TZpZipItem& item, TStream& target);

// The item's disk file, opened with what was seen before reading it. A
// folder has no source (its item is complete once opened).
struct TZpOpenedFile {
    std::unique_ptr<TStream> Source;
    std::string FullName;
    TZpFileStamp Before;
};
// Takes the item's attributes, size and date and opens its file (under the
// archive's base folder, which becomes the current one meanwhile).
TZpOpenedFile ZpOpenFileItem(TZpZipArchive& archive, TZpZipItem& item);
// Raises EZpFileChanged when the file was written to while it was read.
void ZpCheckFileItem(const TZpOpenedFile& opened, const TZpZipItem& item);
// Compresses source (from its position to its end) into target and fills
// the item's method, flags, sizes, CRC, date, time and versions.
void ZipStreamItem(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source);
// Copies source to target in 8192-byte blocks; the item becomes stored.
void StoreData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source);
// One raw Deflate stream of source into target; the item becomes deflated.
void DeflateData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source);
