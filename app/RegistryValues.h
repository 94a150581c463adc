// Numbers the backup reads from the program's registry key.
#pragma once

// The value name as a whole decimal number within low to high; fallback
// when it is absent, no such number, or the key cannot be read.
int RegistryInteger(const char* name, int fallback, int low, int high);

// CompressionThreads: the threads a backup compresses and reads back on,
// 1 to 256 (1 writes the one-thread stream); the machine's cores by default.
int CompressionThreads();
