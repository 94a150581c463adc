#include "zip/HostNameBytes.h"

#include "zip/ZipFileSystem.h"

void ZpMarkHostBytesName(TZpZipItem& item)
{
    // The host's bytes are the item's name; the record may hold them in
    // Windows-1252 when they are UTF-8.
    if (!ZpIsValidUtf8(item.FileName()))
        item.SetHostSystem(kZpHostUnix);
}

bool ZpIsHostBytesName(const TZpZipDirectoryFileHeader& header)
{
    return (header.VersionMadeBy >> 8) == kZpHostUnix && !(header.GeneralPurposeFlags & kZpFlagUtf8) &&
           !ZpIsValidUtf8(header.FileName);
}

void ZpAddHostMode(TZpZipItem& item)
{
    if (item.HostSystem() != kZpHostUnix)
        return;
    const uint32_t attr = item.Header.ExternalFileAttributes & 0xFFFF;
    const uint32_t mode = (attr & faDirectory) ? 040755 : (attr & faReadOnly) ? 0100444 : 0100644;
    item.Header.ExternalFileAttributes = mode << 16 | attr;
}
