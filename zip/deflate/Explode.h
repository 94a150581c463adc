// Implode (zip method 6): Shannon-Fano trees for literals, lengths and
// distances over a 4 KiB or 8 KiB dictionary.
#pragma once

#include "zip/deflate/LegacyBitReader.h"
#include "zip/deflate/LegacyOutput.h"

// Decodes until the input ends or the output is full. bigDictionary is
// general-purpose flag bit 1 (8 KiB, 7 raw distance bits), literalTree flag
// bit 2 (three trees, minimum match 3). A tree description that defines
// more or fewer values than its tree holds, or one cut by the end of the
// input, raises EZpZipCorruptData. All working values belong to the call.
void ZpExplode(TZpLegacyBitReader& in, TZpLegacyOutput& out, bool bigDictionary, bool literalTree);
