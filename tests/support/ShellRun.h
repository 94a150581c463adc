// Runs a shell command from a test: its exit status and what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/FileContents.h"

struct TShellRun {
    int status = -1; // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err; // empty when stderr went to out
};

// With separateErr, stderr is kept apart (the command must not redirect
// it itself); otherwise it goes to out with stdout.
inline TShellRun RunShell(const std::string& command, bool separateErr)
{
    static std::atomic<int> runs{0};
    const std::string errFile = (std::filesystem::temp_directory_path() /
                                 ("shell-run-err-" + std::to_string(getpid()) + "-" + std::to_string(runs++)))
                                    .string();
    TShellRun run;
    FILE* pipe = popen((command + (separateErr ? " 2>" + errFile : std::string(" 2>&1"))).c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (separateErr) {
        run.err = ReadFileText(errFile);
        std::filesystem::remove(errFile);
    }
    return run;
}
