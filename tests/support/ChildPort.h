// The port a test server started as a child announces on its first output
// line (header-only).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Reads up to the first newline from `fd` (waiting at most 10 s for each
// piece), closes it, and returns the number on that line; 0 or less when the
// child said nothing usable.
inline int ReadAnnouncedPort(int fd)
{
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char c[64];
        const ssize_t n = read(fd, c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<size_t>(n));
    }
    close(fd);
    return std::atoi(line.c_str());
}
