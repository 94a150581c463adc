// Shrink (zip method 1): LZW with codes of 9 to 13 bits, code 256 escaping
// the controls "one bit more" (1) and "partial clear" (2).
#pragma once

#include "zip/deflate/LegacyBitReader.h"
#include "zip/deflate/LegacyOutput.h"

// Decodes until the input ends or the output is full. A code size beyond
// 13 bits, an unknown control code or a string that cannot be built raises
// EZpZipCorruptData; no table is ever indexed outside its bounds.
void ZpUnshrink(TZpLegacyBitReader& in, TZpLegacyOutput& out);
