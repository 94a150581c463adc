/*
 * Backs the command-line listing and checking of backups. TerminalArchiveOf picks the archive
 * path. RunTerminalList prints one line for each generation that exists. RunTerminalVerify
 * test-reads every entry. Both return 0 on success and 1 otherwise, with failures written to err.
 */
#include "app/TerminalArchives.h"

#include <cstdio>
#include <ostream>

#include "app/ActionReports.h"
#include "app/BackupGenerations.h"
#include "app/BackupSession.h"
#include "app/TerminalUi.h"
#include "platform/FileName.h"
#include "platform/LocalTime.h"
#include "platform/ShownText.h"
#include "zip/Extractor.h"
#include "zip/ZipComponentBase.h"
#include "zip/deflate/Messages.h"

namespace {

std::string TimeText(int64_t unixSeconds)
{
    const TLocalTime t = LocalTimeFromUnix(unixSeconds);
    char text[32];
    // Zero-padded "YYYY-MM-DD hh:mm:ss" in local time, which fits in 32 bytes.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return text;
}

} // namespace

std::string TerminalArchiveOf(const TBackupSession& session, const std::string& code, const std::string& file)
{
    if (!file.empty())
        return file;
    // Example: code "ABC" with location "D:\Bk" gives "D:\Bk\ABC.zip".
    return IncludeTrailingBackslash(session.Product(code).Location) + code + ".zip";
}

int RunTerminalList(const std::string& archive, std::ostream& out, std::ostream& err)
{
    // The current archive comes first, then each generation in the order Generations returns them.
    std::vector<std::string> archives{archive};
    for (const std::string& earlier : Generations(archive))
        archives.push_back(earlier);
    int shown = 0;
    for (const std::string& path : archives) {
        const TArchiveFacts facts = ArchiveFactsOf(path);
        if (!facts.Exists)
            continue;
        out << ShownName(path) << "  " << TimeText(facts.MadeAt) << "  " << facts.Bytes << " bytes  "
            << (facts.Readable ? std::to_string(facts.Entries) + " entries" : std::string("unreadable")) << "\n";
        ++shown;
    }
    // Exit code 1 only when no archive exists.
    if (shown == 0) {
        err << "No backup found at " << ShownName(archive) << "." << std::endl;
        return 1;
    }
    out.flush();
    return 0;
}

int RunTerminalVerify(const std::string& archive, TTerminalUi& ui, std::ostream& out, std::ostream& err)
{
    TZpUnZipper reader;
    reader.UiPort = &ui;
    std::vector<std::string> bad;
    reader.OnProcessItemFailure = [&](TZpBaseBrowser& sender, TZpArchiveItem& item, TZpProcessType, TZpErrorClass,
                                      int code) {
        // Every bad entry is reported at once and also kept for the summary.
        bad.push_back(ShownName(item.FileName()) + " (" + ShownText(ItemFailureReason(sender, code)) + ")");
        err << "Bad entry: " << bad.back() << std::endl;
    };
    try {
        reader.SetFileName(archive);
        reader.TestMatching("*.*");
    } catch (const std::exception& e) {
        err << ShownName(archive) << ": " << ShownText(e.what()) << std::endl;
        return 1;
    }
    // The count is read before SetFileName("") lets go of the archive.
    const int entries = reader.Count();
    reader.SetFileName("");
    if (!bad.empty()) {
        err << bad.size() << " of " << entries << " entries of " << ShownName(archive) << " are damaged." << std::endl;
        return 1;
    }
    out << "All " << entries << " entries of " << ShownName(archive) << " read back whole." << std::endl;
    return 0;
}
