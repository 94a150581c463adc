// Any bytes through the bzip2, LZMA, Zstandard and xz entry decoders: the
// first byte picks the method, the second the flags (bit 1: LZMA's end
// marker), the next two the recorded size; the rest is the packed data.
// Nothing may crash, hang or write past the recorded size.
#include <cstdint>

#include "platform/Exception.h"
#include "zip/LibraryDecoders.h"

namespace {

// Stops a decoder that makes more than the recorded size, as extraction does.
class TBoundedSink : public TStream {
public:
    explicit TBoundedSink(int64_t limit) : left_(limit) { }
    size_t Read(std::span<uint8_t>) override { return 0; }
    size_t Write(std::span<const uint8_t> buffer) override
    {
        if (static_cast<int64_t>(buffer.size()) > left_)
            throw Exception("more than the recorded size");
        left_ -= static_cast<int64_t>(buffer.size());
        return buffer.size();
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    int64_t Size() override { return 0; }

private:
    int64_t left_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static constexpr uint16_t kMethods[] = {12, 14, 93, 95};
    const uint16_t method = kMethods[data[0] % 4];
    const uint16_t flags = data[1];
    const int64_t plainSize = data[2] | (data[3] << 8);
    TMemoryStream source(std::vector<uint8_t>(data + 4, data + size));
    TBoundedSink sink(plainSize);
    int64_t produced = 0;
    try {
        ZpDecodeLibraryMethod(method, flags, plainSize, source, sink, produced, [](int64_t) {});
    } catch (const Exception&) {
    }
    return 0;
}
