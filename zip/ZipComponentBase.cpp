#include "zip/ZipComponentBase.h"

#include <array>

#include "zip/DefaultDiskPrompts.h"
#include "zip/ZipFileSystem.h"

TZpArchiveType ZpArchiveTypeOf(const std::string& fileName)
{
    const std::string ext = ZpUpper(ZpExtractFileExt(fileName));
    const bool zipExt = ext == ".ZIP" || ext == ".JAR";
    if (!ZpFileExists(fileName) || ZpFileSizeOf(fileName) <= 0)
        return zipExt ? atZip : atUnknown;
    // The content decides: a ZIP archive under any name (.zipx, none, a
    // self-extracting program) is read as one. The name only names the
    // other kinds, which are not read here.
    try {
        std::unique_ptr<TStream> stream = ZpOpenFile(fileName, fmOpenRead);
        std::array<uint8_t, 4> head{};
        const size_t got = ZpReadUpTo(*stream, head);
        const uint32_t first = got == 4 ? ZpGet32(head.data()) : 0;
        // The first image of a spanned set has no end record of its own.
        if (zipExt && (first == kZpDataDescriptorSig || first == kZpSingleDiskMarker))
            return atZip;
        if (TZpZipArchive::FindEndRecord(*stream) >= 0)
            return got >= 2 && head[0] == 'M' && head[1] == 'Z' ? atZipExe : atZip;
    } catch (const std::exception&) {
        // An unreadable file is of no known type.
    }
    if (ext == ".TAR")
        return atTar;
    if (ext == ".GZ")
        return atGzip;
    if (ext == ".TGZ")
        return atTarGzip;
    if (ext == ".CAB")
        return atCab;
    return atUnknown;
}

void TZpCustomZipBrowser::SetPassword(const std::string& value)
{
    password_ = value;
    if (ZipArchive())
        ZipArchive()->Password = value;
}

void TZpCustomZipBrowser::SetEncryption(TZpEncryption value)
{
    encryption_ = value;
    if (ZipArchive())
        ZipArchive()->Encryption = value;
}

void TZpCustomZipBrowser::Attach(TZpArchive& archive)
{
    TZpBaseBrowser::Attach(archive);
    auto& zip = static_cast<TZpZipArchive&>(archive);
    zip.Password = password_;
    zip.Encryption = encryption_;
}

void TZpCustomZipBrowser::HandOverDiskRequests(TZpArchive& archive)
{
    TZpBaseBrowser::HandOverDiskRequests(archive);
    auto& zip = static_cast<TZpZipArchive&>(archive);
    zip.OnRequestLastDisk = OnRequestLastDisk.Value();
    zip.OnRequestNthDisk = OnRequestNthDisk.Value();
    zip.OnRequestBlankDisk = BlankDiskRequest();
    zip.OnImagePrompt = nullptr;
    ZpInstallDiskDefaults(zip, UiPort.Value());
}
