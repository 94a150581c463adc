/*
 * Wraps the platform layer's file, folder, temp-file, drive and code-page services behind Zp-named
 * functions that take Windows paths, most of them passing straight through. The few with logic of
 * their own turn search results into TZpFoundFile values, keep the current folder for a scope,
 * turn failed stamp lookups into default stamps, clamp drive free space to a signed 32-bit range
 * and map the TZpShare choice to a platform share mode.
 */
#include "zip/ZipFileSystem.h"

#include "platform/CodePage.h"
#include "platform/DosTime.h"
#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "platform/WinFileStream.h"
#include "platform/WinPath.h"
#include "zip/deflate/Errors.h"
#include "zip/ZipHelpers.h"

bool ZpFileExists(const std::string& path) { return FileExists(path); }
bool ZpDirectoryExists(const std::string& path) { return DirectoryExists(path); }
std::string ZpExpandFileName(const std::string& path) { return ExpandFileName(path); }

// The previous folder is captured in the initializer, before any change, so Restore can return to
// it; an empty dir changes nothing but still restores when the scope ends.
TZpCurrentDir::TZpCurrentDir(const std::string& dir) : saved_(GetCurrentDir())
{
    if (!dir.empty() && !SetCurrentDir(dir))
        throw EZpNoSuchDirectory();
}

void TZpCurrentDir::Restore()
{
    // restored_ makes Restore run once: after an explicit call the destructor does nothing more,
    // and a failure to switch back is not reported.
    if (!restored_)
        SetCurrentDir(saved_);
    restored_ = true;
}

std::vector<TZpFoundFile> ZpFindFiles(const std::string& pathWithMask, uint32_t attributes,
                                      std::function<bool(const std::string& name)> accept)
{
    std::vector<TZpFoundFile> found;
    TSearchRec rec;
    // rc 0 means rec holds an entry; each FindNext refills rec until it reports a non-zero code.
    int rc = FindFirst(pathWithMask, static_cast<int>(attributes), std::move(accept), rec);
    while (rc == 0) {
        if (rec.Name != "." && rec.Name != "..")
            found.push_back(TZpFoundFile{rec.Name, static_cast<uint32_t>(rec.Attr), rec.Size});
        rc = FindNext(rec);
    }
    // Reached on every path, including when FindFirst found nothing at all.
    FindClose(rec);
    return found;
}

int64_t ZpFileGetAttr(const std::string& path) { return FileGetAttr(path); }
bool ZpFileSetAttr(const std::string& path, uint32_t attributes)
{
    // Platform status 0 is success; any other code becomes false.
    return FileSetAttr(path, static_cast<int>(attributes)) == 0;
}

int64_t ZpFileSizeOf(const std::string& path)
{
    TSearchRec rec;
    // Looks the file up by directory search with these four attribute bits as the filter, without
    // opening it; any non-zero search result yields -1.
    const int rc = FindFirst(path, faReadOnly | faHidden | faSysFile | faArchive, rec);
    const int64_t size = rc == 0 ? rec.Size : -1;
    FindClose(rec);
    return size;
}

uint32_t ZpFileGetDate(const std::string& path) { return static_cast<uint32_t>(FileAge(path)); }

TZpFileStamp ZpFileStampOf(const std::string& path)
{
    TZpFileStamp stamp;
    // On failure the stamp is reset to its defaults, so a failed lookup reads as Size -1 and time
    // 0.
    if (!FileStamp(path, stamp.Size, stamp.WriteTimeNs))
        stamp = {};
    return stamp;
}

TZpFileStamp ZpFileStampOf(const THostFileStream& file)
{
    TZpFileStamp stamp;
    if (!FileStamp(file.Handle(), stamp.Size, stamp.WriteTimeNs))
        stamp = {};
    return stamp;
}

uint32_t ZpFileGetDate(const THostFileStream& file) { return static_cast<uint32_t>(FileGetDate(file.Handle())); }

bool ZpFileSetDate(const std::string& path, uint32_t dosDateTime)
{
    return FileSetDate(path, static_cast<int32_t>(dosDateTime)) == 0;
}

std::string ZpTempFolder() { return ZpNormalizeBaseDirectory(GetTempPath()); }

std::string ZpCreateUniqueTempFile(const std::string& folder, const std::string& prefix)
{
    return GetTempFileName(folder, prefix);
}

std::unique_ptr<THostFileStream> ZpCreateTempFileStream(const std::string& folder, const std::string& prefix,
                                                        std::string& fullName)
{
    return CreateTempFileStream(folder, prefix, fullName);
}

std::unique_ptr<THostFileStream> ZpCreateNewPrivateFile(const std::string& fileName)
{
    return CreateNewPrivateFile(fileName);
}

void ZpFinishStagedFile(THostFileStream& file, uint32_t dosDateTime, uint32_t attributes)
{
    // As after a copy: a date or attribute the file system refuses does not
    // fail the file.
    PublishNewFile(file, static_cast<int>(attributes));
    // The DOS date is applied last, through the open handle, and its result is dropped like the
    // publish step's.
    FileSetDate(file.Handle(), static_cast<int32_t>(dosDateTime));
}

bool ZpCopyFile(const std::string& from, const std::string& to) { return CopyFile(from, to, false); }
bool ZpDeleteFile(const std::string& path) { return DeleteFile(path); }
bool ZpRenameFile(const std::string& from, const std::string& to) { return RenameFile(from, to); }
bool ZpReplaceFile(const std::string& from, const std::string& to) { return ReplaceFile(from, to); }
bool ZpForceDirectories(const std::string& path) { return ForceDirectories(path); }
bool ZpRemoveDir(const std::string& path) { return RemoveDir(path); }

bool DriveIsRemovable(const std::string& path)
{
    const std::string full = ExpandFileName(path);
    // A path that still has no ':' after expansion, such as a network path, is reported as not
    // removable.
    if (full.find(':') == std::string::npos)
        return false;
    return GetDriveType(std::string(ZpDrivePart(full))) == dtRemovable;
}

int64_t DriveFreeSpace(const std::string& path)
{
    constexpr int64_t kMax = 2147483647;
    // Values below -1 or above kMax become kMax, so 5,000,000,000 free bytes reports 2147483647
    // while -1 stays -1.
    auto clamp = [](int64_t v) { return (v < -1 || v > kMax) ? kMax : v; };
    const bool network = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    // Unlike DriveIsRemovable, the path is not expanded first: a relative path with no drive gives
    // -1.
    if (path.find(':') == std::string::npos && !network)
        return -1;
    if (network) {
        int64_t free = 0;
        if (!GetDiskFreeSpaceEx(std::string(ZpDrivePart(path)) + "\\", &free, nullptr, nullptr))
            return clamp(0x7FFFFFFFFFFFFFFFLL);
        return clamp(free);
    }
    // The root is the drive part plus "\", so "C:\x\y.zip" is queried as "C:\".
    const std::string root = std::string(ZpDrivePart(path)) + "\\";
    int64_t toCaller = 0, totalFree = 0;
    switch (GetDriveType(root)) {
    case dtUnknown:
    case dtNoRootDir:
    case dtRamDisk: return -1;
    case dtRemovable:
        // Removable drives read the last out slot, every other accepted drive type the first; a
        // failed query gives -1 in both cases.
        if (!GetDiskFreeSpaceEx(root, nullptr, nullptr, &totalFree))
            return -1;
        return clamp(totalFree);
    default:
        if (!GetDiskFreeSpaceEx(root, &toCaller, nullptr, nullptr))
            return -1;
        return clamp(toCaller);
    }
}

std::unique_ptr<TStream> ZpOpenFile(const std::string& path, TFileMode mode, TZpShare share)
{
    // Any TZpShare other than DenyWrite and Exclusive opens with no sharing restriction.
    const TShareMode s = share == fsShareDenyWrite   ? fmShareDenyWrite
                         : share == fsShareExclusive ? fmShareExclusive
                                                     : fmShareDenyNone;
    return std::make_unique<TFileStream>(path, mode, s);
}

std::unique_ptr<THostFileStream> ZpOpenDataFile(const std::string& path)
{
    const auto host = HostPathOf(path);
    // A Windows path with no host equivalent fails here, before any open, with the same text as an
    // unfound path.
    if (!host)
        throw EFOpenError("Cannot open file \"" + path + "\". The system cannot find the path specified.");
    return THostFileStream::OpenRegular(*host, path);
}

bool ZpIsLink(const std::string& path) { return IsLink(path); }

bool ZpIsFileStream(TStream& stream) { return dynamic_cast<THostFileStream*>(&stream) != nullptr; }

// A path with no host equivalent maps to "".
std::string ZpHostPath(const std::string& windowsPath) { return HostPathOf(windowsPath).value_or(std::string()); }
std::string ZpWindowsPath(const std::string& hostPath) { return WindowsPathOf(hostPath); }

std::string ZpAnsiToUtf8(const std::string& ansi) { return ToUtf8(ansi, AnsiCodePage); }
std::string ZpOemToUtf8(const std::string& oem) { return ToUtf8(oem, OemCodePage); }

bool ZpUtf8ToAnsi(const std::string& utf8, std::string& ansi)
{
    // Checked before converting, so on false ansi is left as it was.
    if (!FitsCodePage(utf8, AnsiCodePage))
        return false;
    ansi = FromUtf8(utf8, AnsiCodePage);
    return true;
}

bool ZpIsValidUtf8(const std::string& text) { return IsValidUtf8(text); }
