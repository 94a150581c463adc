/*
 * Both engine errors keep the bare cause for Cause() and build the caller-facing message around
 * it.
 */
#include "zip/deflate/Errors.h"

EZpDeflateError::EZpDeflateError(const std::string& cause)
    : EZpException("Deflate error. (Internal cause: " + cause + ")"), cause_(cause)
{
}

EZpInflateError::EZpInflateError(const std::string& cause)
    : EZpException("Inflate error, possibly a corrupted compressed stream. (Internal cause: " + cause + ")"),
      cause_(cause)
{
}
