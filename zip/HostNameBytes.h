// Host file names that are not UTF-8 (a file system written in another
// code page): such a name is stored as its bytes, without the UTF-8 flag,
// and the entry marked as made on a Unix-like host, whose readers write
// those bytes back unchanged. Our reader does the same, so the name comes
// back to the very file it was taken from.
#pragma once

#include <cstdint>

#include "zip/ZipArchive.h"

constexpr uint8_t kZpHostUnix = 3;

// After the item's name is set: marks a name that is not UTF-8 as host
// bytes.
void ZpMarkHostBytesName(TZpZipItem& item);
// Whether a record's name is host bytes to be kept as they are.
bool ZpIsHostBytesName(const TZpZipDirectoryFileHeader& header);
// The permission bits a Unix-like reader expects beside the DOS attributes
// of an entry marked as made there.
void ZpAddHostMode(TZpZipItem& item);
