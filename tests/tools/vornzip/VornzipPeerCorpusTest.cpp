// Archives other programs make, built at test time by the peers themselves
// (peer_corpus.py): every entry extracts byte for byte, entries in methods
// not read here are refused by method number and name while the others
// still extract.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "VornzipFolderTest.h"
#include "ZipTestSupport.h"

using namespace ziptest;

namespace {

// Reuses the base fixture's per-test folder and its tool invocation unchanged.
class VornzipPeerCorpusTest : public VornzipFolderTest { };

// One manifest row: expected names a file under src/ to compare with, or is "refuse:" followed by
// a method number; an empty password means the archive is not encrypted.
struct TCorpusRow {
    std::string entry;
    std::string expected; // a file of src/, or "refuse:<method>"
    std::string password;
};

} // namespace

TEST_F(VornzipPeerCorpusTest, EveryEntryOfThePeersArchivesExtracts)
{
    // The script writes the archives, a src/ folder and MANIFEST.tsv into dir_/corpus.
    const TRun made = RunCommand("python3 " + Quote(PEER_CORPUS_SCRIPT) + " " + Quote((dir_ / "corpus").string()));
    ASSERT_EQ(made.status, 0) << made.output;
    if (made.output.find("skipped peers: none") == std::string::npos)
        std::cout << "[ note ] " << made.output;
    std::map<std::string, std::vector<TCorpusRow>> archives;
    std::ifstream manifest(dir_ / "corpus" / "MANIFEST.tsv");
    // Each line holds archive, entry, expected and password, separated by tabs; a missing trailing
    // field stays empty. Rows are grouped per archive, and the map visits archives in name order.
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream fields(line);
        std::string archive;
        TCorpusRow row;
        std::getline(fields, archive, '\t');
        std::getline(fields, row.entry, '\t');
        std::getline(fields, row.expected, '\t');
        std::getline(fields, row.password, '\t');
        archives[archive].push_back(row);
    }
    // Stops an empty or unreadable manifest from passing with nothing checked.
    ASSERT_FALSE(archives.empty());
    for (const auto& [archive, rows] : archives) {
        SCOPED_TRACE(archive);
        const fs::path out = dir_ / "out" / archive;
        // The first row's password is used for the whole archive, so every row of one archive must
        // share it.
        const std::string password = rows[0].password.empty() ? "" : "-P " + Quote(rows[0].password) + " ";
        const TRun r = Vornzip("extract " + password + Quote((dir_ / "corpus" / archive).string()) + " " +
                               Quote(out.string()));
        bool refusals = false;
        for (const TCorpusRow& row : rows) {
            SCOPED_TRACE(row.entry);
            // A prefix test; substr(7) drops "refuse:", so "refuse:98" gives method "98".
            if (row.expected.rfind("refuse:", 0) == 0) {
                refusals = true;
                const std::string method = row.expected.substr(7);
                // The trailing " (" requires the method's name to follow in parentheses.
                EXPECT_NE(r.output.find(row.entry + ": Cannot extract file - unsupported compression method " + method +
                                        " ("),
                          std::string::npos)
                    << r.output;
                EXPECT_FALSE(fs::exists(out / row.entry));
                continue;
            }
            ASSERT_TRUE(fs::exists(out / row.entry)) << r.output;
            EXPECT_TRUE(ReadFile(out / row.entry) == ReadFile(dir_ / "corpus" / "src" / row.expected));
        }
        // Any refused entry makes the exit status 3; otherwise it must be 0.
        EXPECT_EQ(r.status, refusals ? 3 : 0) << r.output;
    }
    // PPMd is named.
    if (archives.count("7z-ppmd.zip")) {
        const TRun test = Vornzip("test " + Quote((dir_ / "corpus" / "7z-ppmd.zip").string()));
        EXPECT_NE(test.output.find("98 (PPMd)"), std::string::npos) << test.output;
    }
}
