// Fuzz target: the first byte gives the password's length, then the
// password, then an encrypted Deflate stream. A wrong password or damaged
// data may only end in the engine's errors; whatever the plain bytes are,
// encrypting them with the password and reading them back returns them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "zip/deflate/DecryptStream.h"
#include "zip/deflate/EncryptStream.h"
#include "zip/deflate/InflateDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = 1 + data[0] % 16;
    if (size < 1 + length)
        return 0;
    const std::string password(reinterpret_cast<const char*>(data + 1), length);
    const std::vector<uint8_t> packed(data + 1 + length, data + size);
    const uint32_t check = uint32_t(data[1]) << 24; // the password's first byte

    TMemoryStream src(packed), dst;
    TZpDeflateHelper h;
    h.CryptPassword = password;
    h.CryptCheck = static_cast<int32_t>(check);
    try {
        Inflate(&src, &dst, &h);
    } catch (const EZpInflatePasswordError&) {
        if (src.Position() != 0)
            std::abort();
    } catch (const EZpInflateError&) {
    }

    TMemoryStream sealed;
    {
        TZpDfEncryptStream e(sealed, password, check);
        e.WriteBuffer(packed);
    }
    sealed.SetPosition(0);
    TZpDfDecryptStream d(sealed, password, check);
    if (!d.VerifyHeader())
        std::abort();
    std::vector<uint8_t> back(packed.size());
    d.ReadBuffer(back);
    if (back != packed)
        std::abort();
    return 0;
}
