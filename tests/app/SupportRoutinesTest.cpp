// Name filter, digit-group decoding, the launcher's error path and what the
// shell layer hands to the desktop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/SupportRoutines.h"
#include "app/Convert.h"
#include "platform/ScriptedUi.h"
#include "platform/Shell.h"

TEST(SupportRoutines, KeepAlphaNumericKeepsAsciiLettersAndDigitsOnly)
{
    // Each case pairs an input with the expected output. The text streamed after EXPECT_EQ names
    // the input that failed.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Jean-Luc O'Brien 3", "JeanLucOBrien3"},
        {"Jos\xC3\xA9", "Jos"}, // UTF-8 bytes of the accent are dropped too
        {"-- ' !", ""},
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"@[`{/:", ""}, // the neighbours of each range
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepAlphaNumeric(c.in), c.out) << c.in;
}

TEST(SupportRoutines, DecodeDigitGroupsReadsSixCharacterCells)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"700", ""},
        {"700abc", "W"},
        {"710xyz711xyz", "ab"},
        {"710xyz711", "a"}, // the last cell starts with three left
        {"710xyz7110", "ab"}, // ... and with four it is read
        {"7001", "W"},
        {"741abc", "\xC2\x80"}, // code 128 as UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeDigitGroups(c.in), c.out) << c.in;

    // Throws EConvertError when a non-digit appears among the three leading characters of any
    // cell, even a later one. It also throws for the "-10" and "600" heads.
    for (const char* bad : {"7a0abc", "710xyzabcxyz", "-10abc", "600abc"})
        EXPECT_THROW(DecodeDigitGroups(bad), EConvertError) << bad;
}

TEST(SupportRoutines, PasswordCandidatesDecodeToPrintableText)
{
    // Indices run from 1 to kPasswordCount. Each entry must decode to at least eight characters,
    // all visible ASCII, with no space and no control byte.
    for (int i = 1; i <= kPasswordCount; ++i) {
        const std::string pw = DecodeDigitGroups(ScrambledPassword(i));
        EXPECT_GE(pw.size(), 8u) << i;
        for (char ch : pw)
            EXPECT_TRUE(ch > ' ' && ch < 127) << i;
    }
    EXPECT_THROW(ScrambledPassword(0), std::out_of_range);
    EXPECT_THROW(ScrambledPassword(8), std::out_of_range);
}

TEST(SupportRoutines, StrToIntAcceptsWholeNumbersOnly)
{
    EXPECT_EQ(StrToInt("0"), 0);
    EXPECT_EQ(StrToInt(" -12"), -12);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // -2147483647 - 1 spells INT_MIN without a literal that would overflow int.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    // A leading space is accepted, as in " -12", but a trailing one is not. Empty text, a lone
    // sign, a fraction and values past INT_MAX must throw EConvertError with this exact quoted
    // message.
    for (const char* bad : {"", " ", "1 ", "x", "1.5", "2147483648", "99999999999999999999", "-"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

namespace {

// A shell whose ShellOpen throws, to drive LaunchProgram into its error message.
class TThrowingShell : public TShell {
public:
    bool ShellOpen(std::string_view, std::string_view, std::string_view, int) override
    {
        throw std::runtime_error("no shell");
    }
};

// A shell that reports failure by returning false, without throwing.
class TRefusingShell : public TShell {
public:
    bool ShellOpen(std::string_view, std::string_view, std::string_view, int) override { return false; }
};

} // namespace

TEST(SupportRoutines, LaunchProgramReportsOnlyARaisedError)
{
    TScriptedUi ui;
    TThrowingShell throwing;
    // A thrown exception makes LaunchProgram return false and show exactly one box naming both the
    // target and the directory.
    EXPECT_FALSE(LaunchProgram(throwing, ui, "x.example/p", "", SW_SHOW, "C:\\Prog"));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0],
              "error: Program x.example/p in directory C:\\Prog was not successfully launched. Please contact "
              "support.");

    // Clear empties the recorded boxes, so the second case counts from zero.
    ui.Clear();
    TRefusingShell refusing; // the shell's own failure goes unreported
    // A false return from ShellOpen still counts as launched: LaunchProgram returns true and shows
    // no box.
    EXPECT_TRUE(LaunchProgram(refusing, ui, "mailto:x", "", SW_SHOW, ""));
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST(Shell, TargetsGetQuotesRemovedAndWebAddressesAScheme)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\"mailto:s@t.example?subject=a b&body=x%0A%0D\"", "mailto:s@t.example?subject=a b&body=x%0A%0D"},
        {"www.tessaro.example/etc2/p_backup.php", "http://www.tessaro.example/etc2/p_backup.php"},
        {"127.0.0.1:8080/etc2/p_backup.php", "http://127.0.0.1:8080/etc2/p_backup.php"},
        {"localhost:8080", "http://localhost:8080"},
        {"https://x.example/", "https://x.example/"},
        {"C:\\docs\\read.me", "C:\\docs\\read.me"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\"\"", ""},
        {"\"", "\""}, // a lone quote is not a quoted target
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellTargetUrl(c.in), c.out) << c.in;
}
