// Any bytes as an archive whose end holds ZIP64 records (the saved corpus
// starts from such archives): read it and test every entry in memory.
// Nothing may crash, hang or read outside the archive.
#include <cstdint>

#include "platform/Exception.h"
#include "zip/EntryExtract.h"
#include "zip/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TZpZipArchive archive(stream);
    archive.TestHelper = TestZipItem;
    archive.OnItemFailure = [](TZpArchiveItem&, TZpProcessType, TZpErrorClass, int) {};
    try {
        archive.Load();
        archive.TestMatching("*.*");
    } catch (const Exception&) {
    }
    return 0;
}
