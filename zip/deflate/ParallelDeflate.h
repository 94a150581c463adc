// One long stream compressed on several cores: cut into pieces of a fixed
// size, each primed with the 32 KiB before it (so the ratio stays close to
// one pass) and compressed on its own thread, then joined in order into one
// Deflate stream, the CRC-32 combined from the pieces'. The stream depends
// on the piece size only, never on the number of threads.
#pragma once

#include <cstdint>

#include "platform/Stream.h"
#include "zip/deflate/DeflateOptions.h"

constexpr int64_t kZpDeflatePieceSize = int64_t(1) << 20;
// Streams at least this long are worth cutting.
constexpr int64_t kZpParallelDeflateThreshold = int64_t(4) << 20;

// Compresses every byte from aSource's position to its end into aDest at
// its position on aThreads threads (at least one) beside the calling one,
// which reads and writes. Returns the CRC-32 of the bytes. aHelper's
// options as for Deflate (not Deflate64, not stored-only); its PercentHook
// is called on the calling thread once per piece written, and CryptPassword
// with CryptCheck encrypts the stream with the traditional zip cipher. At
// most aThreads + 1 pieces are held at once. Stream errors, EZpAbortProgress
// from the hook and a thread's EZpDeflateError pass through.
uint32_t DeflateParallel(TStream& aSource, TStream& aDest, const TZpDeflateHelper& aHelper, int aThreads);
