/*
 * Finds, names and prunes the earlier archives kept beside a hard-drive backup's newest archive.
 * GenerationName builds a free time-stamped name, Generations lists the files matching that
 * pattern newest first, and PruneGenerations deletes those past the keep count in that order.
 * ArchiveFactsOf gives the size, write time and entry count that backups compare.
 */
#include "app/BackupGenerations.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "app/Products.h"
#include "app/RegistryValues.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/Registry.h"
#include "platform/TextCase.h"
#include "zip/Extractor.h"

namespace {

constexpr int kDefaultKeep = 2;
constexpr int kMostKept = 30;

// The file name without folder or extension: "C:\B\PELLO.zip" gives "PELLO".
std::string StemOf(const std::string& archive)
{
    const std::string name = ExtractFileName(archive);
    return name.substr(0, name.size() - ExtractFileExt(archive).size());
}

} // namespace

TArchiveFacts ArchiveFactsOf(const std::string& archive)
{
    TArchiveFacts facts;
    int64_t writeTimeNs = 0;
    if (!FileExists(archive) || !FileStamp(archive, facts.Bytes, writeTimeNs))
        return facts;
    facts.Exists = true;
    // The stamp is in nanoseconds; MadeAt keeps whole Unix seconds.
    facts.MadeAt = writeTimeNs / 1000000000;
    try {
        TZpUnZipper reader;
        reader.SetFileName(archive);
        facts.Entries = reader.Count();
        facts.Readable = true;
    } catch (const std::exception&) {
        // A damaged earlier archive is compared with nothing.
    }
    return facts;
}

int KeepBackups() { return RegistryInteger("KeepBackups", kDefaultKeep, 0, kMostKept); }

std::string GenerationName(const std::string& archive, int64_t madeAt)
{
    const TLocalTime t = LocalTimeFromUnix(madeAt);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %04d-%02d-%02d %02d.%02d.%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    const std::string base = ExtractFilePath(archive) + StemOf(archive) + stamp;
    const std::string ext = ExtractFileExt(archive);
    std::string name = base + ext;
    // The unnumbered name counts as the first, so a taken name tries " (2)", then " (3)".
    for (int n = 2; FileExists(name) || DirectoryExists(name); ++n)
        name = base + " (" + std::to_string(n) + ")" + ext;
    return name;
}

std::vector<std::string> Generations(const std::string& archive)
{
    const std::string folder = ExtractFilePath(archive);
    const std::string stem = StemOf(archive);
    const std::string ext = ExtractFileExt(archive);
    // Matches the middle of a name, e.g. " 2026-12-13 11.00.05 (3)": group 1 the stamp, group 2
    // the optional number.
    static const std::regex kStamp(R"( (\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)(?: \((\d+)\))?)");
    struct TFound {
        std::string Stamp;
        int Number;
        std::string Path;
    };
    std::vector<TFound> found;
    TSearchRec rec;
    for (int rc = FindFirst(folder + stem + " *" + ext, 0, rec); rc == 0; rc = FindNext(rec)) {
        const std::string& name = rec.Name;
        // The wildcard search is loose, so stem and extension are checked again without case, and
        // the bare archive name is left out by length.
        if (name.size() <= stem.size() + ext.size() || !SameText(name.substr(0, stem.size()), stem) ||
            !SameText(name.substr(name.size() - ext.size()), ext))
            continue;
        std::smatch m;
        const std::string middle = name.substr(stem.size(), name.size() - stem.size() - ext.size());
        if (std::regex_match(middle, m, kStamp))
            found.push_back({m[1], m[2].matched ? std::stoi(m[2]) : 1, folder + name});
    }
    FindClose(rec);
    std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
        // Zero-padded stamps sort as text in time order; within one second, the higher number was
        // made later.
        return a.Stamp != b.Stamp ? a.Stamp > b.Stamp : a.Number > b.Number;
    });
    std::vector<std::string> paths;
    for (const auto& f : found)
        paths.push_back(f.Path);
    return paths;
}

void PruneGenerations(const std::string& archive, int keep, const std::string& spare)
{
    int kept = 0;
    for (const std::string& path : Generations(archive)) {
        // The spare is passed over before counting, so it takes no keep slot and is never deleted.
        if (!spare.empty() && SameFileName(path, spare))
            continue;
        if (kept < keep)
            ++kept;
        else
            DeleteFile(path);
    }
}
