/*
 * Fills the buffer with repeated getrandom calls, moving past each partial read. An interrupted
 * call (EINTR) is retried; any other failure throws with the system's error text.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

void FillSecureRandom(std::span<uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ESecureRandomError(std::string("cannot read random bytes: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}
