// Extraction of entries stored with the methods before Deflate: Shrink (1),
// Reduce (2-5) and Implode (6), encrypted or not, on single archives and
// spanned sets.
#pragma once

#include <cstdint>

#include "platform/Stream.h"
#include "zip/ZipArchive.h"

// One legacy entry: reads its compressed bytes from the archive stream
// (positioned at the entry's data), decrypts them when the entry is
// encrypted, decodes by method into target and reports the item's progress.
class TZpUnzipHelper {
public:
    TZpUnzipHelper(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue, uint16_t method,
                   uint16_t flags);

    // Returns the CRC-32 of the bytes produced. Raises EZpZipInvalidMethod
    // for a method it does not know, EZpZipCorruptData for data that breaks
    // its format, EZpZipInvalidPassword, EZpTruncated, EZpUserAbort.
    uint32_t Run();
    int64_t Produced() const { return produced_; }

private:
    size_t Refill(std::span<uint8_t> buffer);
    void PassOn(std::span<const uint8_t> bytes);

    TZpZipArchive& archive_;
    TZpZipItem& item_;
    TStream& target_;
    TStream* writer_ = nullptr;
    uint32_t checkValue_;
    uint16_t method_;
    uint16_t flags_;
    int64_t remaining_ = 0;
    int64_t produced_ = 0;
    uint32_t crc_ = 0xFFFFFFFFu;
    int lastPercent_ = -1;
    std::function<void(std::span<uint8_t>)> decrypt_;
};

// The legacy branch of the reader: the CRC-32 of what the entry decodes to;
// produced receives the byte count.
uint32_t ExtractLegacyData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue,
                           uint16_t method, uint16_t flags, int64_t& produced);
