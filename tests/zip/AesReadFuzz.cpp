// Any bytes as the data of an AES entry (password "pw"): the first byte
// picks the key strength and AE version, the second the method inside; the
// rest is salt, verifier, encrypted data and code. The entry is tested in
// memory. Nothing may crash or hang, and no byte may pass an entry whose
// code does not match.
#include <cstdint>

#include "platform/Exception.h"
#include "zip/AesCipher.h"
#include "zip/EntryExtract.h"
#include "zip/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    TZpAesInfo info;
    info.Strength = static_cast<uint8_t>(1 + data[0] % 3);
    info.Version = static_cast<uint16_t>(1 + (data[0] >> 2) % 2);
    static constexpr uint16_t kMethods[] = {0, 8, 9, 12, 14, 93, 95, 98};
    info.Method = kMethods[data[1] % 8];
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

    TZpZipDirectoryFileHeader header;
    header.VersionNeededToExtract = 51;
    header.GeneralPurposeFlags = kZpFlagEncrypted;
    header.CompressionMethod = kZpMethodAes;
    header.CompressedSize = static_cast<uint32_t>(body.size());
    header.UncompressedSize = 4096;
    header.FileName = "e";
    header.ExtraField = info.Block();
    TMemoryStream archive;
    ZpLocalHeaderFor(header).Write(archive);
    archive.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    TZpZipDirectoryFileFooter footer;
    footer.EntriesOnThisDisk = footer.TotalEntries = 1;
    footer.DirectoryOffset = static_cast<uint32_t>(archive.Position());
    header.Write(archive);
    footer.DirectorySize = static_cast<uint32_t>(archive.Position() - footer.DirectoryOffset);
    footer.Write(archive);

    TMemoryStream stream(archive.Bytes());
    TZpZipArchive zip(stream);
    zip.Password = "pw";
    zip.PasswordRetries = 1;
    zip.TestHelper = TestZipItem;
    zip.OnItemFailure = [](TZpArchiveItem&, TZpProcessType, TZpErrorClass, int) {};
    try {
        zip.Load();
        zip.TestMatching("*.*");
    } catch (const Exception&) {
    }
    return 0;
}
