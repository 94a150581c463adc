// Bytes from the operating system's cryptographic generator. There is no
// seeded fallback: a caller that needs unpredictable bytes gets them or an
// exception.
#pragma once

#include <cstdint>
#include <span>

#include "platform/Exception.h"

class ESecureRandomError : public Exception {
public:
    using Exception::Exception;
};

// Fills the whole buffer; raises ESecureRandomError when the generator fails.
void FillSecureRandom(std::span<uint8_t> buffer);
