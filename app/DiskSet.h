// The diskettes a backup has taken so far, known by their volume serial
// numbers: a disk of the set offered again for a later number would be
// erased and the set broken, so it is recognised before anything is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TDiskSet {
public:
    void Clear() { serials_.clear(); }
    // The disk in the drive of `letter` is the set's disk `number` (from 1).
    void Taken(const std::string& letter, int number);
    // The number of the set's disk in the drive; 0 when it is none of them
    // or the drive cannot tell its disks apart.
    int NumberInDrive(const std::string& letter) const;

private:
    std::vector<std::optional<uint32_t>> serials_; // by number - 1
};
