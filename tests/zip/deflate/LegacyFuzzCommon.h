// What the legacy fuzz targets share: the first two bytes give the output
// size (so the decoders stop at a size as they do for an entry), the rest
// is the compressed stream; damaged input may only end in the engine's
// corrupt-data error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zip/deflate/Errors.h"
#include "zip/deflate/LegacyBitReader.h"
#include "zip/deflate/LegacyOutput.h"

template <class TRun>
int FuzzLegacyDecoder(const uint8_t* data, size_t size, TRun&& run)
{
    if (size < 3)
        return 0;
    const size_t outputSize = (size_t(data[0]) | size_t(data[1]) << 8) * 4;
    const uint8_t mode = data[2];
    const std::span<const uint8_t> packed(data + 3, size - 3);
    size_t at = 0;
    TZpLegacyBitReader in([&](std::span<uint8_t> b) {
        // Uneven pieces, as reads of an archive give them.
        const size_t n = std::min({b.size(), size_t(1) + (at % 97), packed.size() - at});
        std::copy_n(packed.begin() + static_cast<ptrdiff_t>(at), n, b.begin());
        at += n;
        return n;
    });
    size_t produced = 0;
    TZpLegacyOutput out(outputSize, [&](std::span<const uint8_t> piece) { produced += piece.size(); });
    try {
        run(in, out, mode);
        out.PassOn();
    } catch (const EZpZipCorruptData&) {
        return 0;
    }
    if (produced > outputSize)
        std::abort();
    return 0;
}
