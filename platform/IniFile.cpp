/*
 * Reads an INI file named by a Windows path once, in the constructor, and answers every lookup
 * from that parsed copy.
 */
#include "platform/IniFile.h"

#include "platform/WinPath.h"

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName)
{
    // A path the drive map cannot resolve leaves data_ empty, so every value reads as its default.
    if (const auto host = HostPathOf(fileName))
        data_ = TIniData::LoadHostFile(*host);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const
{
    return data_.Value(section, ident).value_or(defaultValue);
}

bool TIniFile::SectionExists(const std::string& section) const { return data_.HasSection(section); }

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    return data_.Value(section, ident).has_value();
}
