// Whether the disk in the drive is the one a spanned set being read asked
// for. Its volume label names its number ("PKBACK# 002"), and an entry that
// starts on it must find its local header there, name and CRC as the
// central directory records them; a disk of another set fails the second
// check even under the right label.
#pragma once

#include <string>

#include "zip/ZipArchive.h"

// What is wrong with the disk now in the drive for disk `number` (from 1)
// of the archive's set, in the user's words; "" when nothing is seen to be
// wrong (an unlabelled disk passes the label check). The archive's stream
// is the one just opened on that disk.
std::string ZpWrongDiskText(TZpZipArchive& archive, int number);
// The label check alone (the stream is not yet on the disk).
std::string ZpWrongLabelText(const TZpZipArchive& archive, int number);
// Tells the archive's OnWrongDisk why the disk is refused, so it is asked
// for again; without that hook the operation ends with the reason.
void ZpRefuseDisk(TZpZipArchive& archive, const std::string& why);
