// The earlier archives a hard-drive backup keeps beside the newest one. The
// newest keeps its own name (PELLO.zip); an earlier one is named after the
// time it was made, to the second, in local time: "PELLO 2026-12-13
// 11.00.05.zip", with " (2)", " (3)" ... before the extension where that name
// is taken. The registry value KeepBackups under the program's key (0 to
// 30, default 2) says how many earlier ones stay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What an archive file holds, as its central directory says.
struct TArchiveFacts {
    bool Exists = false;
    bool Readable = false; // its directory could be read
    int Entries = 0;
    int64_t Bytes = 0; // the file's size
    int64_t MadeAt = 0; // its write time, Unix seconds
};

TArchiveFacts ArchiveFactsOf(const std::string& archive);

// KeepBackups from the registry, within 0 to 30; 2 when absent or not a number.
int KeepBackups();

// A free name for an earlier archive of `archive` made at madeAt.
std::string GenerationName(const std::string& archive, int64_t madeAt);

// The earlier archives of `archive` in its folder, newest first.
std::vector<std::string> Generations(const std::string& archive);

// Removes the oldest earlier archives beyond keep; `spare` (a kept earlier
// archive the count must not take) stays in any case.
void PruneGenerations(const std::string& archive, int keep, const std::string& spare);
