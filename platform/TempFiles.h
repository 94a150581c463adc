// The temporary folder and unique temporary file names.
#pragma once

#include <memory>
#include <string>

#include "platform/FileStream.h"

// Windows name of the host's temporary folder ($TMPDIR or /tmp), with a
// trailing "\" (e.g. "Z:\tmp\").
std::string GetTempPath();
// Creates a new empty file "<folder>\<prefix><hex>.TMP", using up to the
// first three characters of prefix, readable by its owner only (it may hold
// a copy of someone's data), and returns its full Windows name; ""
// when the folder cannot take one (errno tells why).
std::string GetTempFileName(const std::string& folder, const std::string& prefix);
// The same file, left open for reading and writing (one step less for a
// file that is written at once); fullName gets its Windows name. Nothing
// when the folder cannot take one.
std::unique_ptr<THostFileStream> CreateTempFileStream(const std::string& folder, const std::string& prefix,
                                                      std::string& fullName);
// Publishes a file this process created private and has filled: the
// permissions of any new file (less write for read-only) and the DOS
// attributes, stored only where the file would not read as them anyway.
// Nothing was stored on it before. 0 or an errno value.
int PublishNewFile(THostFileStream& file, int attr);
// A new file under its own name, created exclusively (an existing one is
// never touched), readable by its owner only, open for reading and writing;
// nothing when it exists or cannot be made.
std::unique_ptr<THostFileStream> CreateNewPrivateFile(const std::string& fileName);
