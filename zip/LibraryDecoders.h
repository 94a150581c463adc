// Entry data in the methods read through their reference libraries: bzip2
// (12), LZMA (14), Zstandard (93) and xz (95). Each decoder reads the packed
// bytes from a source stream and writes what they decode to a target, as
// Inflate does; the caller bounds both (entry view, size limit).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Stream.h"

bool ZpIsLibraryMethod(uint16_t method);

// Decodes one entry: the CRC-32 of what reached target, its length in
// produced. plainSize is the recorded uncompressed size (where LZMA data
// without an end marker stops, and the most any window needs); flags are
// the entry's general purpose flags. progress is told the count written so
// far. Damaged data raises EZpZipCorruptData, data cut short EZpTruncated.
uint32_t ZpDecodeLibraryMethod(uint16_t method, uint16_t flags, int64_t plainSize, TStream& source, TStream& target,
                               int64_t& produced, const std::function<void(int64_t)>& progress);
