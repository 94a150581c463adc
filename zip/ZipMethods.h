// The compression methods by number, for the refusal of an entry in a
// method this engine does not read.
#pragma once

#include <cstdint>

#include "zip/deflate/Errors.h"

// The method's name ("PPMd", "bzip2"); "unknown" for an unassigned number.
const char* ZpMethodName(uint16_t method);

// The refusal of an entry in a method not read here, naming the method by
// number and name.
EZpZipInvalidMethod ZpUnsupportedMethod(uint16_t method);
