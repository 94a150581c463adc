/*
 * Stores each taken disk's volume serial in a slot by its number and finds a drive's disk by
 * comparing serials, lowest number first.
 */
#include "app/DiskSet.h"

#include "platform/Drives.h"

void TDiskSet::Taken(const std::string& letter, int number)
{
    if (number < 1)
        return;
    if (serials_.size() < static_cast<size_t>(number))
        serials_.resize(static_cast<size_t>(number));
    uint32_t serial = 0;
    // An unreadable serial leaves the slot empty, and an empty slot never equals a serial below;
    // slots added by resize start empty.
    serials_[static_cast<size_t>(number) - 1] = GetVolumeSerial(letter + ":\\", serial)
                                                    ? std::optional<uint32_t>(serial)
                                                    : std::nullopt;
}

int TDiskSet::NumberInDrive(const std::string& letter) const
{
    uint32_t serial = 0;
    if (!GetVolumeSerial(letter + ":\\", serial))
        return 0;
    for (size_t i = 0; i < serials_.size(); ++i)
        if (serials_[i] == serial)
            return static_cast<int>(i) + 1;
    return 0;
}
