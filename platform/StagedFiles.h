// Files that live only while an operation runs (scratch swap files, data
// staged beside its target) are removed when the process is interrupted by
// SIGINT, SIGTERM or SIGHUP, so neither a partial file nor a copy of the
// user's data outlives a Ctrl-C. The handlers are installed with the first
// staged file, only for signals whose disposition is still the default; they
// remove the files (then the watched folders, once empty) and let the
// signal end the process as before.
#pragma once

#include <string>

class TStagedFile {
public:
    TStagedFile() = default;
    // Watches the host file until Release or destruction (which do not
    // delete it: the owner does, or renames it into place).
    explicit TStagedFile(const std::string& hostPath);
    ~TStagedFile() { Release(); }
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    void Watch(const std::string& hostPath);
    void Release();

private:
    int slot_ = -1;
};

// Holds the clean-up of an interruption back for the scope, so a file
// created and then watched inside it cannot be left between the two steps.
// No signal is blocked: a handler that finds a hold open leaves the
// clean-up to the last hold to close (two atomic operations per file,
// no system call).
class TSignalHold {
public:
    TSignalHold();
    ~TSignalHold();
    TSignalHold(const TSignalHold&) = delete;
    TSignalHold& operator=(const TSignalHold&) = delete;
};

// How many files are watched now (for tests).
int StagedFileCount();
