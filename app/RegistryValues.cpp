/*
 * Reads integer settings from the program's registry key. A missing key or value, text that is not
 * wholly a number, or any exception gives the fallback; a valid value is clamped into low to high.
 */
#include "app/RegistryValues.h"

#include <algorithm>
#include <string>
#include <thread>

#include "app/Products.h"
#include "platform/Registry.h"

int RegistryInteger(const char* name, int fallback, int low, int high)
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(std::string(kRegistryKey)) || !reg.ValueExists(name))
            return fallback;
        const std::string text = reg.ReadString(name);
        size_t used = 0;
        const int value = std::stoi(text, &used);
        // "4x" parses as 4 with used 1 of 2, so the fallback is returned.
        if (used != text.size())
            return fallback;
        return std::clamp(value, low, high);
    } catch (const std::exception&) {
        return fallback;
    }
}

int CompressionThreads()
{
    // hardware_concurrency may report 0; max raises it to 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return RegistryInteger("CompressionThreads", cores, 1, 256);
}
