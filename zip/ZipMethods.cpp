/*
 * Names compression methods by number, with 2 through 5 sharing "Reduce" and any unlisted number
 * giving "unknown", and builds the invalid-method exception from the message text, the number and
 * that name.
 */
#include "zip/ZipMethods.h"

#include <string>

const char* ZpMethodName(uint16_t method)
{
    switch (method) {
    case 0: return "stored";
    case 1: return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5: return "Reduce";
    case 6: return "Implode";
    case 7: return "Tokenize";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "DCL Implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "CMPSC";
    case 18: return "TERSE";
    case 19: return "LZ77 z";
    case 20: return "Zstandard (old number)";
    case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "unknown";
    }
}

EZpZipInvalidMethod ZpUnsupportedMethod(uint16_t method)
{
    // For method 98 the text ends in " 98 (PPMd)".
    return EZpZipInvalidMethod(std::string(ZpMessageText(zmcInvalidMethod)) + " " + std::to_string(method) + " (" +
                               ZpMethodName(method) + ")");
}
