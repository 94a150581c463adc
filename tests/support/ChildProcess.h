// Starting a program in a forked child and reading how it ended
// (header-only).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// In a forked child: the command line `all` takes the child's place (status
// 127 when it cannot).
[[noreturn]] inline void ExecInChild(std::vector<std::string> all)
{
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The exit status of a finished child; 128 + the signal when one ended it.
inline int ExitStatusOf(int waitStatus)
{
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Waits for the child; its exit status as above.
inline int WaitForChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitStatusOf(status);
}
