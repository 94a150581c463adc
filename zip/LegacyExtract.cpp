/*
 * Decodes one entry stored with a method older than Deflate. Run sets the count of compressed
 * bytes left, sets up decryption for encrypted entries and picks the output: a sliding window for
 * methods 2 to 6, or the target directly for method 1. The bit reader pulls input through Refill,
 * which stops at the entry's compressed size. The decoders push output through PassOn, which
 * writes it, updates the CRC and byte count, and reports progress. ExtractLegacyData runs a helper
 * and returns its CRC and byte count.
 */
#include "zip/LegacyExtract.h"

#include <memory>

#include "zip/EntryPasswords.h"
#include "zip/ZipHelpers.h"
#include "zip/deflate/Crc32.h"
#include "zip/deflate/Errors.h"
#include "zip/deflate/Explode.h"
#include "zip/deflate/SlidingWindowStream.h"
#include "zip/deflate/Unreduce.h"
#include "zip/deflate/Unshrink.h"

TZpUnzipHelper::TZpUnzipHelper(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue,
                               uint16_t method, uint16_t flags)
    : archive_(archive), item_(item), target_(target), checkValue_(checkValue), method_(method), flags_(flags)
{
}

size_t TZpUnzipHelper::Refill(std::span<uint8_t> buffer)
{
    // At zero the entry's bytes are used up, and returning 0 stops the reader from reading into
    // the next record.
    if (remaining_ <= 0)
        return 0;
    // A span stream asks for the next disk itself when a read reaches the
    // end of the current one.
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(buffer.size())));
    const size_t n = archive_.Stream()->Read(buffer.first(want));
    // A read of zero while compressed bytes remain means the archive stream ended early.
    if (n == 0)
        throw EZpTruncated();
    if (decrypt_)
        decrypt_(buffer.first(n));
    remaining_ -= static_cast<int64_t>(n);
    return n;
}

void TZpUnzipHelper::PassOn(std::span<const uint8_t> bytes)
{
    writer_->WriteBuffer(bytes);
    crc_ = ZpCrc32Update(crc_, bytes.data(), bytes.size());
    produced_ += static_cast<int64_t>(bytes.size());
    const int percent = PercentOf(produced_, item_.UncompressedSize());
    // The progress hook runs only when the whole percent changes, not on every write.
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        bool abort = false;
        archive_.DoCurrentItemProgress(percent, abort);
        if (abort)
            throw EZpUserAbort();
    }
}

uint32_t TZpUnzipHelper::Run()
{
    if (method_ < 1 || method_ > 6)
        throw EZpZipInvalidMethod();
    remaining_ = item_.CompressedSize();
    std::unique_ptr<TZpZDecoder> decoder;
    if (item_.IsEncrypted()) {
        decoder = std::make_unique<TZpZDecoder>(archive_.Password, true, checkValue_, *archive_.Stream(),
                                                archive_.PasswordRetries, ZpPasswordRequestOf(archive_));
        // CheckHeader tests the password against checkValue and may ask for another. The accepted
        // password is stored back on the archive so later entries start with it.
        decoder->CheckHeader();
        archive_.Password = decoder->Password();
        // The encryption header is counted in the compressed size but is not data for the decoder.
        remaining_ -= kZpCryptHeaderSize;
        decrypt_ = [&decoder](std::span<uint8_t> bytes) { decoder->Decode(bytes); };
    }
    // Reduce and Implode write through the sliding window, Shrink straight
    // to the target; copies read back from the output's own history.
    std::unique_ptr<TZpSlidingWindowStream> window;
    if (method_ >= 2)
        window = std::make_unique<TZpSlidingWindowStream>(target_);
    writer_ = window ? static_cast<TStream*>(window.get()) : &target_;

    TZpLegacyBitReader in([this](std::span<uint8_t> b) { return Refill(b); });
    TZpLegacyOutput out(static_cast<uint64_t>(item_.UncompressedSize()),
                        [this](std::span<const uint8_t> b) { PassOn(b); });
    switch (method_) {
    case 1: ZpUnshrink(in, out); break;
    case 6: ZpExplode(in, out, (flags_ & 2) != 0, (flags_ & 4) != 0); break;
    // This handles methods 2 to 5, so the factor passed is 1 to 4.
    default: ZpUnreduce(in, out, method_ - 1); break;
    }
    // Out's remaining bytes must go through PassOn before the window is flushed, or the last bytes
    // would never reach the target.
    out.PassOn();
    if (window)
        window->Flush();
    // The CRC is kept inverted while running, starting from all ones, and is complemented once at
    // the end.
    return ~crc_;
}

uint32_t ExtractLegacyData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue,
                           uint16_t method, uint16_t flags, int64_t& produced)
{
    TZpUnzipHelper helper(archive, item, target, checkValue, method, flags);
    const uint32_t crc = helper.Run();
    produced = helper.Produced();
    return crc;
}
