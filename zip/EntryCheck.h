// Every entry of a finished single-file archive decoded and its CRC
// checked on several threads, each over a reader of its own (opened on the
// calling thread, so only decoding happens elsewhere). For a backup's
// read-back: no passwords, no disks to ask for, no progress.
#pragma once

#include <string>
#include <vector>

struct TZpEntryFault {
    int Index; // the entry's place in the archive
    std::string Name;
    std::string Message;
};

// The entries that failed, in entry order; threads below 2 decode on the
// calling thread. Raises what opening the archive raises.
std::vector<TZpEntryFault> ZpCheckEntries(const std::string& archiveName, int threads);
