// Reduce (zip methods 2 to 5, reduction factors 1 to 4): follower sets per
// byte, then the escape-byte state machine of copies.
#pragma once

#include "zip/deflate/LegacyBitReader.h"
#include "zip/deflate/LegacyOutput.h"

// Decodes until the input ends or the output is full. Follower sets that
// run past the end of the input, a set larger than 32 or an index beyond its
// set raise EZpZipCorruptData; a factor outside 1..4 EZpZipInvalidFactor.
void ZpUnreduce(TZpLegacyBitReader& in, TZpLegacyOutput& out, int factor);
