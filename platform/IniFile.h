// INI files by Windows path (a product's connection file): the file is found
// through the drive map and read once, as INI text (IniData.h).
#pragma once

#include <string>

#include "platform/IniData.h"

// An INI file by Windows path, read once when made.
class TIniFile {
public:
    explicit TIniFile(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // The system's reason when the file is there but could not be read;
    // every value then reads as its default, as for a missing file.
    const std::string& ReadError() const { return data_.ReadError(); }

private:
    std::string fileName_;
    TIniData data_;
};
