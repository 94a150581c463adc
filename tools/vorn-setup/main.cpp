/*
 * Prints the version for a lone --version; otherwise passes the arguments after the program name
 * and both output streams to RunVornSetup.
 */
#include <iostream>
#include <string_view>

#include "VornVersion.h"

#include "tools/vorn-setup/VornSetup.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "vorn-setup " << kVornVersion << "\n";
        return 0;
    }
    return RunVornSetup(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
