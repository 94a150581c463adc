#include "zip/LibraryDecoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "zip/ZipRecords.h"
#include "zip/deflate/Crc32.h"
#include "zip/deflate/Errors.h"

namespace {

constexpr size_t kBuffer = 64 * 1024;
// No entry's window may claim more memory than this (xz's largest preset
// needs 65 MiB to decode); a hostile header cannot make us allocate more.
constexpr uint64_t kMemoryLimit = 256ull << 20;

// One decoding step: takes input from in (advancing it), writes to out
// (advancing it); true once the data's end is reached. inputEnded says no
// more input will come.
using TStep = std::function<bool(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool inputEnded)>;

uint32_t Pump(TStream& source, TStream& target, int64_t& produced, const std::function<void(int64_t)>& progress,
              const TStep& step)
{
    std::vector<uint8_t> inBuffer(kBuffer), outBuffer(kBuffer);
    std::span<const uint8_t> in;
    bool inputEnded = false;
    uint32_t crc = 0xFFFFFFFFu;
    produced = 0;
    for (;;) {
        if (in.empty() && !inputEnded) {
            const size_t got = ZpReadUpTo(source, inBuffer);
            inputEnded = got < inBuffer.size();
            in = std::span<const uint8_t>(inBuffer.data(), got);
        }
        std::span<uint8_t> out(outBuffer);
        const size_t before = in.size();
        const bool done = step(in, out, inputEnded);
        const size_t made = outBuffer.size() - out.size();
        if (made > 0) {
            target.WriteBuffer(std::span<const uint8_t>(outBuffer.data(), made));
            crc = ZpCrc32Update(crc, outBuffer.data(), made);
            produced += static_cast<int64_t>(made);
            progress(produced);
        }
        if (done)
            break;
        // Neither input taken nor output made: with all input given the
        // data stops before its end; otherwise the decoder is stuck on it.
        if (made == 0 && in.size() == before) {
            if (in.empty())
                throw EZpTruncated();
            throw EZpZipCorruptData();
        }
    }
    return ~crc;
}

uint32_t DecodeBzip2(TStream& source, TStream& target, int64_t& produced, const std::function<void(int64_t)>& progress)
{
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
        throw EZpZipCorruptData();
    std::unique_ptr<bz_stream, void (*)(bz_stream*)> owner(&z, [](bz_stream* s) { BZ2_bzDecompressEnd(s); });
    return Pump(source, target, produced, progress, [&z](std::span<const uint8_t>& in, std::span<uint8_t>& out, bool) {
        z.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        z.avail_in = static_cast<unsigned>(in.size());
        z.next_out = reinterpret_cast<char*>(out.data());
        z.avail_out = static_cast<unsigned>(out.size());
        const int rc = BZ2_bzDecompress(&z);
        in = in.last(z.avail_in);
        out = out.last(z.avail_out);
        if (rc == BZ_STREAM_END) {
            // Streams may follow one another (parallel compressors write
            // so); anything else after the end is not data.
            static constexpr uint8_t kMagic[] = {'B', 'Z', 'h'};
            if (in.size() < 4 || !std::equal(std::begin(kMagic), std::end(kMagic), in.begin()))
                return true;
            BZ2_bzDecompressEnd(&z);
            z = bz_stream{};
            if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
                throw EZpZipCorruptData();
            return false;
        }
        if (rc != BZ_OK)
            throw EZpZipCorruptData();
        return false;
    });
}

// liblzma's step, for both the raw LZMA and the xz decoder.
TStep LzmaStep(lzma_stream& z)
{
    return [&z](std::span<const uint8_t>& in, std::span<uint8_t>& out, bool ended) {
        z.next_in = in.data();
        z.avail_in = in.size();
        z.next_out = out.data();
        z.avail_out = out.size();
        const lzma_ret rc = lzma_code(&z, ended ? LZMA_FINISH : LZMA_RUN);
        in = in.last(z.avail_in);
        out = out.last(z.avail_out);
        if (rc == LZMA_STREAM_END)
            return true;
        if (rc == LZMA_BUF_ERROR)
            throw EZpTruncated();
        if (rc != LZMA_OK)
            throw EZpZipCorruptData();
        return false;
    };
}

uint32_t DecodeLzma(uint16_t flags, int64_t plainSize, TStream& source, TStream& target, int64_t& produced,
                    const std::function<void(int64_t)>& progress)
{
    // The ZIP form: the coder's version (2 bytes), the length of its
    // properties (2 bytes, 5), the properties; then the raw stream. Flag
    // bit 1 says the stream ends with a marker; otherwise the recorded size
    // ends it.
    std::array<uint8_t, 9> head{};
    if (ZpReadUpTo(source, head) < head.size())
        throw EZpTruncated();
    if (ZpGet16(&head[2]) != 5)
        throw EZpZipCorruptData();
    uint32_t d = head[4];
    lzma_options_lzma options{};
    if (d >= 9 * 5 * 5)
        throw EZpZipCorruptData();
    options.lc = d % 9;
    d /= 9;
    options.lp = d % 5;
    options.pb = d / 5;
    // A window larger than the data is never used; a hostile header asking
    // for gigabytes gets what the entry can need.
    const uint64_t bound = std::max<uint64_t>(LZMA_DICT_SIZE_MIN,
                                              static_cast<uint64_t>(std::max<int64_t>(plainSize, 0)));
    options.dict_size = static_cast<uint32_t>(std::min<uint64_t>({ZpGet32(&head[5]), bound, kMemoryLimit}));
    options.dict_size = std::max<uint32_t>(options.dict_size, LZMA_DICT_SIZE_MIN);
    const bool endMarker = (flags & 0x0002) != 0;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    const uint64_t size = endMarker ? UINT64_MAX : static_cast<uint64_t>(plainSize);
    options.ext_size_low = static_cast<uint32_t>(size);
    options.ext_size_high = static_cast<uint32_t>(size >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK)
        throw EZpZipCorruptData();
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> owner(&z, [](lzma_stream* s) { lzma_end(s); });
    return Pump(source, target, produced, progress, LzmaStep(z));
}

uint32_t DecodeXz(TStream& source, TStream& target, int64_t& produced, const std::function<void(int64_t)>& progress)
{
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&z, kMemoryLimit, LZMA_CONCATENATED) != LZMA_OK)
        throw EZpZipCorruptData();
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> owner(&z, [](lzma_stream* s) { lzma_end(s); });
    return Pump(source, target, produced, progress, LzmaStep(z));
}

uint32_t DecodeZstd(TStream& source, TStream& target, int64_t& produced, const std::function<void(int64_t)>& progress)
{
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> z(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!z)
        throw std::bad_alloc();
    // 2^27 bytes: the library's own default bound, stated so it stays.
    ZSTD_DCtx_setParameter(z.get(), ZSTD_d_windowLogMax, 27);
    bool inFrame = false;
    return Pump(source, target, produced, progress,
                [&](std::span<const uint8_t>& in, std::span<uint8_t>& out, bool ended) {
                    ZSTD_inBuffer zin{in.data(), in.size(), 0};
                    ZSTD_outBuffer zout{out.data(), out.size(), 0};
                    const size_t rc = ZSTD_decompressStream(z.get(), &zout, &zin);
                    if (ZSTD_isError(rc))
                        throw EZpZipCorruptData();
                    in = in.subspan(zin.pos);
                    out = out.subspan(zout.pos);
                    // 0: a frame is complete; further frames may follow.
                    inFrame = rc != 0;
                    if (!inFrame && in.empty() && ended)
                        return true;
                    if (inFrame && in.empty() && ended && zout.pos < zout.size)
                        throw EZpTruncated();
                    return false;
                });
}

} // namespace

bool ZpIsLibraryMethod(uint16_t method) { return method == 12 || method == 14 || method == 93 || method == 95; }

uint32_t ZpDecodeLibraryMethod(uint16_t method, uint16_t flags, int64_t plainSize, TStream& source, TStream& target,
                               int64_t& produced, const std::function<void(int64_t)>& progress)
{
    switch (method) {
    case 12: return DecodeBzip2(source, target, produced, progress);
    case 14: return DecodeLzma(flags, plainSize, source, target, produced, progress);
    case 93: return DecodeZstd(source, target, produced, progress);
    case 95: return DecodeXz(source, target, produced, progress);
    default: throw EZpZipInvalidMethod();
    }
}
