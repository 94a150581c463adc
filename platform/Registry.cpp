/*
 * Implements the registry over registry.ini of the current machine. Every read calls LoadHive,
 * which reparses the file each time, so a TRegistry caches nothing of the hive: it holds only the
 * root, the open key's full path and a read-only flag. Writes go through WriteString, which edits
 * the raw text line by line with Edit or appends a bare section, then replaces the file through a
 * temporary copy and a rename. OpenKey with creation reuses WriteString to make the key's section.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/IniData.h"
#include "platform/Machine.h"
#include "platform/TextCase.h"

namespace {

// On a failed open the text is empty and exists is false; LoadHive then reads errno to tell a
// missing file from another failure.
std::string ReadHiveText(const std::string& file, bool& exists)
{
    std::ifstream in(file, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hive as parsed; a bad line is an EMachineError naming it.
TIniData LoadHive()
{
    const std::string file = TMachine::Current().RegistryFile();
    bool exists = false;
    const std::string text = ReadHiveText(file, exists);
    // A missing registry.ini reads as an empty hive, not as an error.
    if (!exists) {
        if (errno != ENOENT)
            throw EMachineError("The registry \"" + file + "\" cannot be read: " + std::strerror(errno) + ".");
        return TIniData::Parse("");
    }
    TIniData hive = TIniData::Parse(text);
    if (hive.FirstErrorLine() != 0)
        throw EMachineError("Bad registry \"" + file + "\", " + hive.FirstErrorText() + ".");
    return hive;
}

bool KeyIn(const TIniData& hive, const std::string& path)
{
    // The trailing backslash on both sides matches the key itself or a sub-key at a name boundary:
    // HKEY_CURRENT_USER\A matches section HKEY_CURRENT_USER\A\B but not HKEY_CURRENT_USER\AB.
    const std::string wanted = AnsiUpperCase(path) + "\\";
    for (const auto& section : hive.Sections()) {
        const std::string s = AnsiUpperCase(section) + "\\";
        if (s.compare(0, wanted.size(), wanted) == 0)
            return true;
    }
    return false;
}

// Strips spaces, tabs and the \r of CRLF lines; an all-blank line gives an empty view.
std::string_view Trim(std::string_view s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Sets name=value in section of the hive text, keeping every other line;
// adds the section at the end when it is missing.
std::string Edit(const std::string& text, const std::string& section, const std::string& name, const std::string& value)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string entry = name + "=" + value;
    bool inSection = false, replaced = false;
    size_t lastInSection = std::string::npos; // where a new value goes
    for (size_t i = 0; i < lines.size() && !replaced; ++i) {
        const std::string_view t = Trim(lines[i]);
        if (!t.empty() && t.front() == '[') {
            const size_t close = t.find(']');
            // A header without "]" never matches.
            const bool match = close != std::string_view::npos && AnsiSameText(Trim(t.substr(1, close - 1)), section);
            if (inSection && !match)
                break; // the first section of that name is the key
            if (match) {
                inSection = true;
                lastInSection = i;
            }
            continue;
        }
        // Blank lines and ; or # comments neither count as entries nor move the insertion point,
        // so a new value lands after the last real entry, before trailing blank lines.
        if (!inSection || t.empty() || t.front() == ';' || t.front() == '#')
            continue;
        lastInSection = i;
        // Either "=" or ":" ends a name, so a line "Name: x" is replaced as well.
        const size_t eq = t.find_first_of("=:");
        if (eq != std::string_view::npos && AnsiSameText(Trim(t.substr(0, eq)), name)) {
            lines[i] = entry;
            replaced = true;
        }
    }
    // Example: "[K]\nA=1\n\n[L]\n" with name B and value v stops at [L] with lastInSection on
    // "A=1", giving "[K]\nA=1\nB=v\n\n[L]\n".
    if (!replaced && lastInSection != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastInSection) + 1, entry);
    } else if (!replaced) {
        // A missing section is appended after one blank separator line, unless the text already
        // ends with a blank line.
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    // Each line gets "\n", so a last line without a newline gains one, while a \r kept by getline
    // on CRLF lines stays in place.
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

} // namespace

std::string TRegistry::RootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: throw ERegistryException("Unknown registry root key");
    }
}

void TRegistry::SetRootKey(HKEY root)
{
    // Called only for its throw, so an unknown root leaves the open key and the root unchanged.
    RootName(root); // rejects unknown roots
    CloseKey();
    root_ = root;
}

std::string TRegistry::FullPath(const std::string& key) const
{
    // Trailing backslashes are dropped and leading ones mean a path from the root: with current_
    // "HKEY_CURRENT_USER\X", "Y\" gives "HKEY_CURRENT_USER\X\Y", "\Y" gives "HKEY_CURRENT_USER\Y",
    // and "" gives the open key itself.
    std::string k = key;
    while (!k.empty() && k.back() == '\\')
        k.pop_back();
    const bool absolute = !k.empty() && k.front() == '\\';
    while (!k.empty() && k.front() == '\\')
        k.erase(0, 1);
    const std::string base = (!absolute && !current_.empty()) ? current_ : RootName(root_);
    return k.empty() ? base : base + "\\" + k;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string path = FullPath(key);
    const TIniData hive = LoadHive();
    if (!KeyIn(hive, path)) {
        if (!canCreate)
            return false;
        // current_ is pointed at the new path so WriteString writes that section, and it is
        // restored if the write throws, leaving the previous open key intact.
        const std::string saved = current_;
        current_ = path;
        try {
            WriteString("", ""); // a section with no values still needs a line
        } catch (...) {
            current_ = saved;
            throw;
        }
    }
    current_ = path;
    // A successful OpenKey always clears the read-only flag; OpenKeyReadOnly sets it again
    // afterwards.
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    if (!OpenKey(key, false))
        return false;
    readOnly_ = true;
    return true;
}

bool TRegistry::KeyExists(const std::string& key) { return KeyIn(LoadHive(), FullPath(key)); }

void TRegistry::CloseKey()
{
    current_.clear();
    readOnly_ = false;
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (current_.empty())
        throw ERegistryException("No registry key is open");
    return LoadHive().Value(current_, name).value_or(std::string());
}

bool TRegistry::ValueExists(const std::string& name)
{
    // Unlike ReadString, no open key gives false instead of throwing.
    return !current_.empty() && LoadHive().Value(current_, name).has_value();
}

std::vector<std::string> TRegistry::GetValueNames()
{
    // Entries with an empty name are left out; with no open key the list is empty.
    std::vector<std::string> names;
    if (!current_.empty())
        for (const auto& [name, value] : LoadHive().Entries(current_))
            if (!name.empty())
                names.push_back(name);
    return names;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (current_.empty())
        throw ERegistryException("No registry key is open");
    if (readOnly_)
        throw ERegistryException("The key \"" + current_ + "\" is open read-only");
    // Line breaks would split the entry, and "=" or brackets in a name would change how the line
    // parses back.
    if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n=[]") != std::string::npos)
        throw ERegistryException("A registry value cannot hold line breaks, and its name no \"=\" or brackets");
    // The parsed hive only validates and is discarded; the raw text is re-read so the edit keeps
    // every other line as written.
    LoadHive(); // refuses to edit a hive with bad lines
    const std::string file = TMachine::Current().RegistryFile();
    bool exists = false;
    const std::string text = ReadHiveText(file, exists);
    // A key without values is kept as its section line alone.
    std::string edited;
    // An empty name means a bare key: its section header is appended after a blank line; OpenKey
    // calls this only when the key is absent.
    if (name.empty()) {
        edited = text;
        if (!edited.empty() && edited.back() != '\n')
            edited += '\n';
        edited += (edited.empty() ? "" : "\n") + std::string("[") + current_ + "]\n";
    } else {
        edited = Edit(text, current_, name, value);
    }
    // Writing registry.ini.new and renaming it over the file means readers see either the old or
    // the new hive, never a partial one.
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << edited;
        if (!out.flush())
            throw ERegistryException("Cannot write the registry \"" + temp + "\"");
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        // errno is saved before unlink can change it.
        const int error = errno;
        ::unlink(temp.c_str());
        throw ERegistryException("Cannot write the registry \"" + file + "\": " + std::strerror(error));
    }
}
