/*
 * Keeps one process-wide machine in a shared state: a chosen or environment-derived folder, the
 * drive map parsed from its drives.ini, and a generation counter. Current loads the map lazily and
 * caches it there. Use, UseDefault and Reload drop the cache and bump the generation, so the next
 * Current reads the folder and the file again. ParseDrives turns the INI text into drive entries
 * and rejects the whole map at the first bad section or setting. The drive entries derive their
 * media paths from their own host folder without touching the shared state.
 */
#include "platform/Machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

#include "platform/IniData.h"
#include "platform/TextCase.h"

namespace {

// Shared by every static member of TMachine; loaded stays null until Current succeeds, and
// generation only grows.
struct TState {
    std::string folder; // chosen folder; empty: the environment's
    std::unique_ptr<TMachine> loaded;
    uint64_t generation = 0;
};

// A function-local static, so the state is built on first call whatever the order of static
// initialisation.
TState& State()
{
    static TState state;
    return state;
}

bool IsDirectory(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps a lone "/" so the root stays a path: "//" gives "/", "a/b//" gives "a/b", and an empty
// string stays empty.
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Only these five names are accepted, compared without case; dtUnknown and dtNoRootDir cannot be
// set from drives.ini.
std::optional<TDriveType> TypeNamed(const std::string& name)
{
    static const std::pair<const char*, TDriveType> names[] = {
        {"fixed", dtFixed}, {"removable", dtRemovable}, {"remote", dtRemote},
        {"cdrom", dtCDRom}, {"ramdisk", dtRamDisk},
    };
    for (const auto& [text, type] : names)
        if (SameText(name, text))
            return type;
    return std::nullopt;
}

} // namespace

std::string TMachine::DefaultFolder()
{
    // An empty VORN_MACHINE counts as unset.
    if (const char* v = std::getenv("VORN_MACHINE"); v != nullptr && *v != '\0')
        return StripTrailingSlashes(v);
    std::string data;
    // A relative XDG_DATA_HOME is ignored and HOME used instead; e.g. HOME=/home/u gives
    // /home/u/.local/share/vorn-backup/machine.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/')
        data = x;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        data = std::string(home) + "/.local/share";
    else
        data = "/root/.local/share";
    return StripTrailingSlashes(data) + "/vorn-backup/machine";
}

std::string TMachine::CurrentFolder()
{
    const TState& s = State();
    return s.folder.empty() ? DefaultFolder() : s.folder;
}

std::string TMachine::ChosenFolder() { return State().folder; }

void TMachine::Use(const std::string& hostFolder)
{
    // The folder is stripped but not checked here; a missing folder shows only at the next
    // Current.
    State().folder = StripTrailingSlashes(hostFolder);
    Reload();
}

void TMachine::UseDefault()
{
    State().folder.clear();
    Reload();
}

void TMachine::Reload()
{
    // Dropping the cache and bumping the counter together keep Generation in step with what
    // Current will load next.
    State().loaded.reset();
    ++State().generation;
}

uint64_t TMachine::Generation() { return State().generation; }

const TMachine& TMachine::Current()
{
    TState& s = State();
    // Nothing is stored until every check passes, so after a throw the next call tries the folder
    // and the file again.
    if (s.loaded)
        return *s.loaded;
    auto machine = std::make_unique<TMachine>();
    machine->folder_ = CurrentFolder();
    if (!IsDirectory(machine->folder_))
        throw EMachineError("The machine folder \"" + machine->folder_ +
                            "\" does not exist. Create it with \"vorn-setup init\" or set VORN_MACHINE.");
    const std::string drivesFile = machine->DrivesFile();
    std::ifstream in(drivesFile, std::ios::binary);
    if (!in)
        throw EMachineError("The drive map \"" + drivesFile + "\" cannot be read: " + std::strerror(errno) + ".");
    std::ostringstream text;
    text << in.rdbuf();
    // drivesFile is passed as the shown name so parse errors name the real file.
    machine->drives_ = ParseDrives(text.str(), machine->folder_, drivesFile);
    s.loaded = std::move(machine);
    return *s.loaded;
}

int TDriveEntry::InsertedNumber() const
{
    std::ifstream in(HostPath + "/inserted");
    long n = 0;
    // A missing or unreadable file, or a number outside 0..9999, falls back to medium 1; 0 is kept
    // and means no medium.
    if (in >> n && n >= 0 && n <= 9999)
        return static_cast<int>(n);
    return 1;
}

std::string TDriveEntry::MediumHostPath(int n) const { return HostPath + "/medium" + std::to_string(n); }
std::string TDriveEntry::LabelHostPath(int n) const { return MediumHostPath(n) + ".label"; }

std::string TDriveEntry::RootHostPath() const
{
    if (!Emulated())
        return HostPath;
    const int n = InsertedNumber();
    // An empty drive's root is a folder that is never made.
    return n > 0 ? MediumHostPath(n) : HostPath + "/no medium";
}

const TDriveEntry* TMachine::Drive(char letter) const
{
    // ASCII-only upper-casing to match the upper-case Letter set by ParseDrives; the first entry
    // with the letter wins.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 32);
    for (const auto& d : drives_)
        if (d.Letter == letter)
            return &d;
    return nullptr;
}

std::vector<TDriveEntry> TMachine::ParseDrives(const std::string& text, const std::string& machineFolder,
                                               const std::string& shownName)
{
    const TIniData ini = TIniData::Parse(text);
    auto fail = [&shownName](int line, const std::string& what) -> EMachineError {
        return EMachineError("Bad drive map \"" + shownName + "\"" +
                             (line > 0 ? ", line " + std::to_string(line) : "") + ": " + what);
    };
    // Syntax errors of the INI layer are reported before any section is looked at.
    if (ini.FirstErrorLine() != 0)
        throw fail(ini.FirstErrorLine(), ini.FirstErrorReason() + ".");
    std::vector<TDriveEntry> drives;
    for (const std::string& section : ini.Sections()) {
        const int line = ini.Line(section, "");
        const std::string name = UpperCase(section);
        // The section is upper-cased first, so [c:] is accepted as drive C.
        if (name.size() != 2 || name[0] < 'A' || name[0] > 'Z' || name[1] != ':')
            throw fail(line, "section [" + section + "] is not a drive letter such as [C:].");
        TDriveEntry d;
        d.Letter = name[0];
        for (const auto& [key, value] : ini.Entries(section)) {
            const int at = ini.Line(section, key);
            if (SameText(key, "type")) {
                const auto type = TypeNamed(value);
                if (!type)
                    throw fail(at, "drive type \"" + value + "\" is not fixed, removable, remote, cdrom or ramdisk.");
                d.Type = *type;
            } else if (SameText(key, "path")) {
                if (value.empty())
                    throw fail(at, "drive " + name + " has an empty path.");
                // A relative path is joined to the machine folder: "drives/A" with folder /m gives
                // /m/drives/A.
                d.HostPath = StripTrailingSlashes(value.front() == '/' ? value : machineFolder + "/" + value);
            } else if (SameText(key, "capacity")) {
                char* end = nullptr;
                errno = 0;
                // end must reach the terminator so "12k" fails, errno catches overflow, and zero
                // or negative values fail; the empty test covers "", where strtoll parses nothing.
                const long long n = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || errno != 0 || n <= 0)
                    throw fail(at, "capacity \"" + value + "\" is not a positive number of bytes.");
                d.Capacity = n;
            } else {
                throw fail(at, "unknown setting \"" + key + "\" (expected type, path or capacity).");
            }
        }
        if (d.HostPath.empty())
            throw fail(line, "drive " + name + " has no path.");
        // Capacity stays 0 when absent, so this fires only for an explicit capacity on a
        // non-removable drive, reported at that setting's line.
        if (d.Capacity > 0 && d.Type != dtRemovable)
            throw fail(ini.Line(section, "capacity"), "only a removable drive has a capacity.");
        drives.push_back(std::move(d));
    }
    return drives;
}
