#include "platform/WinPath.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/Machine.h"
#include "platform/TextCase.h"

namespace {

// The current folder; empty: not yet taken from the host for this machine.
std::string& CurrentDir()
{
    static std::string current;
    static uint64_t generation = 0;
    if (generation != TMachine::Generation()) {
        current.clear();
        generation = TMachine::Generation();
    }
    return current;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends the components of path to parts, folding "." and ".." (never
// above the start of parts) and dropping empty ones.
std::vector<std::string> Fold(std::string_view path, std::vector<std::string> parts = {})
{
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && !IsSep(path[j]))
            ++j;
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    return parts;
}

std::string Join(const std::string& prefix, const std::vector<std::string>& parts, bool trailing)
{
    std::string out = prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '\\';
        out += parts[i];
    }
    if (trailing && !parts.empty())
        out += '\\';
    return out;
}

std::string HostCurrentDirAsWindows()
{
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (cwd) {
        const std::string w = WindowsPathOf(cwd.get());
        if (!w.empty())
            return w;
    }
    return "C:\\";
}

// One folder's entries by upper-cased name (several names may fold to one).
using TFoldedListing = std::unordered_map<std::string, std::vector<std::string>>;

struct TListings {
    int depth = 0;
    std::unordered_map<std::string, TFoldedListing> folders; // by host folder
    // Host folders of full Windows folder paths whose every component
    // exists (a file's folder is resolved once, not for every file).
    std::unordered_map<std::string, std::string> resolved;
    // The host paths last seen to exist, most recent first: a file is asked
    // about several times while it is archived (kind, attributes, open,
    // stamp), between looks at the folders the work goes on in.
    std::array<std::string, 8> present;

    bool Present(const std::string& path)
    {
        const auto it = std::find(present.begin(), present.end(), path);
        if (it == present.end())
            return false;
        std::rotate(present.begin(), it, it + 1);
        return true;
    }
    void NotePresent(const std::string& path)
    {
        std::rotate(present.begin(), present.end() - 1, present.end());
        present.front() = path;
    }
    void ForgetPresent(const std::string& path, bool all)
    {
        for (std::string& p : present)
            if (all || p == path)
                p.clear();
    }
};

TListings& Listings()
{
    thread_local TListings listings;
    return listings;
}

void AddFolded(TFoldedListing& listing, const std::string& entry)
{
    std::vector<std::string>& names = listing[AnsiUpperCase(entry)];
    if (std::find(names.begin(), names.end(), entry) == names.end())
        names.push_back(entry);
}

// The smallest name of names that has the wanted length.
std::optional<std::string> Smallest(const std::vector<std::string>& names, size_t length)
{
    std::optional<std::string> best;
    for (const std::string& entry : names)
        if (entry.size() == length && (!best || entry < *best))
            best = entry;
    return best;
}

// Every entry of a host folder; nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadFolder(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(dir))
        entries.emplace_back(e->d_name);
    ::closedir(dir);
    return entries;
}

// The entry of folder whose name equals name without case; exact wins, the
// smallest name among several otherwise, so the answer does not depend on
// the enumeration order.
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name)
{
    const std::string wanted = AnsiUpperCase(name);
    TListings& listings = Listings();
    // A listing already read is current (the scope's invariant), so it
    // answers without asking the file system.
    if (listings.depth > 0) {
        if (const auto it = listings.folders.find(folder); it != listings.folders.end()) {
            const auto found = it->second.find(wanted);
            if (found == it->second.end())
                return std::nullopt;
            if (std::find(found->second.begin(), found->second.end(), name) != found->second.end())
                return name;
            return Smallest(found->second, name.size());
        }
    }
    const std::string path = folder + "/" + name;
    if (listings.depth > 0 && listings.Present(path))
        return name;
    struct stat st { };
    if (::lstat(path.c_str(), &st) == 0) {
        if (listings.depth > 0)
            listings.NotePresent(path);
        return name;
    }
    if (listings.depth > 0) {
        auto it = listings.folders.find(folder);
        if (it == listings.folders.end()) {
            const auto entries = ReadFolder(folder);
            if (!entries)
                return std::nullopt;
            TFoldedListing listing;
            for (const std::string& e : *entries)
                AddFolded(listing, e);
            it = listings.folders.emplace(folder, std::move(listing)).first;
        }
        const auto found = it->second.find(wanted);
        if (found == it->second.end())
            return std::nullopt;
        return Smallest(found->second, name.size());
    }
    const auto entries = ReadFolder(folder);
    if (!entries)
        return std::nullopt;
    std::optional<std::string> best;
    for (const std::string& entry : *entries)
        if (entry.size() == name.size() && AnsiUpperCase(entry) == wanted && (!best || entry < *best))
            best = entry;
    return best;
}

// "X:\a\b" with no "." or ".." component, no empty one and no "/": what
// expanding gives back unchanged (the engine asks about such names for
// every file it writes).
bool IsFullAndFolded(std::string_view name)
{
    if (name.size() < 3 || !IsDriveLetter(name[0]) || name[1] != ':' || name[2] != '\\')
        return false;
    size_t start = 3;
    while (start < name.size()) {
        size_t end = start;
        while (end < name.size() && name[end] != '\\') {
            if (name[end] == '/')
                return false;
            ++end;
        }
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The host folder and the entry name of a host path.
std::pair<std::string, std::string> SplitHost(const std::string& hostPath)
{
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), hostPath};
    return {slash == 0 ? std::string("/") : hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

} // namespace

std::string ExpandFileName(const std::string& fileName)
{
    if (fileName.empty())
        return {};
    if (IsFullAndFolded(fileName))
        return fileName;
    const bool trailing = IsSep(fileName.back());
    if (fileName.size() >= 2 && IsSep(fileName[0]) && IsSep(fileName[1])) {
        // "\\server\share\...": the server and share stay the root.
        const auto parts = Fold(std::string_view(fileName).substr(2));
        return Join("\\\\", parts, trailing);
    }
    std::string drive;
    std::string base; // folder the rest is relative to, full
    std::string_view rest = fileName;
    if (fileName.size() >= 2 && fileName[1] == ':' && IsDriveLetter(fileName[0])) {
        drive = fileName.substr(0, 2);
        rest.remove_prefix(2);
        if (rest.empty() || !IsSep(rest.front())) {
            const std::string current = GetCurrentDir();
            base = SameText(current.substr(0, 2), drive) ? current : drive + "\\";
        }
    } else {
        const std::string current = GetCurrentDir(); // always "X:\..."
        drive = current.substr(0, 2);
        if (!IsSep(rest.front()))
            base = current;
    }
    std::vector<std::string> parts;
    if (!base.empty())
        parts = Fold(std::string_view(base).substr(2));
    return Join(drive + "\\", Fold(rest, std::move(parts)), trailing);
}

std::optional<std::string> HostPathOf(const std::string& fileName)
{
    // A NUL would cut the host name short and name another file.
    if (fileName.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string full = ExpandFileName(fileName);
    if (full.size() < 3 || full[1] != ':')
        return std::nullopt;
    TListings& listings = Listings();
    if (listings.depth > 0) {
        // The expanded name is folded: its folder is the text before the
        // last separator. A folder met before as the folder of a file (the
        // target folder of an extraction, asked about for every file)
        // resolves at once, and so does a file's folder.
        const std::string path = full.size() > 3 && IsSep(full.back()) ? full.substr(0, full.size() - 1) : full;
        if (const auto it = listings.resolved.find(path); it != listings.resolved.end())
            return it->second;
        const size_t cut = path.rfind('\\');
        if (cut > 2 && cut != std::string::npos) {
            if (const auto it = listings.resolved.find(path.substr(0, cut)); it != listings.resolved.end()) {
                const std::string name = path.substr(cut + 1);
                const std::optional<std::string> found = FindNoCase(it->second, name);
                const std::string& folder = it->second;
                return folder + (folder.back() == '/' ? "" : "/") + (found ? *found : name);
            }
        }
    }
    const std::vector<std::string> parts = Fold(std::string_view(full).substr(3));
    std::string host;
    size_t first = 0;
    if (first == 0) {
        const TDriveEntry* drive = TMachine::Current().Drive(full[0]);
        if (drive == nullptr)
            return std::nullopt;
        host = drive->RootHostPath();
    }
    bool missing = false;
    for (size_t i = first; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::optional<std::string> found;
        if (!missing)
            found = FindNoCase(host, part);
        missing = !found;
        if (host.back() != '/')
            host += '/';
        host += found ? *found : part;
        // Every folder on the way is known now, so the next name in any of
        // them (the current folder put back, a sibling) resolves at once.
        if (!missing && listings.depth > 0 && i + 1 < parts.size())
            listings.resolved.emplace(
                Join(full.substr(0, 3), std::vector<std::string>(parts.begin(), parts.begin() + long(i) + 1), false),
                host);
    }
    return host;
}

std::string WindowsPathOf(const std::string& hostPath)
{
    if (hostPath.empty() || hostPath.front() != '/')
        return {};
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const TDriveEntry* best = nullptr;
    std::string bestRoot;
    for (const auto& d : TMachine::Current().Drives()) {
        const std::string root = d.RootHostPath();
        const bool inside = root == "/" || path == root || path.compare(0, root.size() + 1, root + "/") == 0;
        if (inside && (best == nullptr || root.size() > bestRoot.size())) {
            best = &d;
            bestRoot = root;
        }
    }
    if (best == nullptr)
        return {};
    std::string rest = path.substr(bestRoot == "/" ? 1 : bestRoot.size());
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, best->Letter) + ":\\" + rest;
}

std::string GetCurrentDir()
{
    std::string& current = CurrentDir();
    if (current.empty())
        current = HostCurrentDirAsWindows();
    return current;
}

bool SetCurrentDir(const std::string& dir)
{
    const std::string full = ExpandFileName(dir);
    const auto host = HostPathOf(full);
    struct stat st { };
    if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string kept = full;
    if (kept.size() > 3 && IsSep(kept.back()))
        kept.pop_back();
    CurrentDir() = kept;
    return true;
}

TFolderListingScope::TFolderListingScope() { ++Listings().depth; }

TFolderListingScope::~TFolderListingScope()
{
    TListings& listings = Listings();
    if (--listings.depth == 0) {
        listings.folders.clear();
        listings.resolved.clear();
        listings.ForgetPresent({}, true);
    }
}

void NoteHostEntryCreated(const std::string& hostPath)
{
    TListings& listings = Listings();
    if (listings.depth == 0)
        return;
    const auto [folder, name] = SplitHost(hostPath);
    const auto it = listings.folders.find(folder);
    if (it != listings.folders.end())
        AddFolded(it->second, name);
}

void NoteHostEntryRemoved(const std::string& hostPath, bool wasFolder)
{
    TListings& listings = Listings();
    if (listings.depth == 0)
        return;
    if (wasFolder)
        listings.resolved.clear();
    listings.ForgetPresent(hostPath, wasFolder);
    const auto [folder, name] = SplitHost(hostPath);
    const auto it = listings.folders.find(folder);
    if (it == listings.folders.end())
        return;
    const auto names = it->second.find(AnsiUpperCase(name));
    if (names == it->second.end())
        return;
    std::erase(names->second, name);
    if (names->second.empty())
        it->second.erase(names);
}
