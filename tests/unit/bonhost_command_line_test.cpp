// bonhost's command line: what each command accepts, its defaults, and the words for what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/bonhost/command_line.h"

namespace {

using bonhost::Command;
using bonhost::ParseCommandLine;
using Args = std::vector<std::string>;

TEST(BonhostCommandLine, AcceptsEachCommandWithItsOptions)
{
    const auto list = ParseCommandLine({"list", "BonDriver_Zuberan.dll"});
    // The result holds either a command line or an error text. ASSERT guards the dereferences
    // below and prints the error when parsing failed.
    ASSERT_TRUE(list.commandLine) << list.error;
    EXPECT_EQ(list.commandLine->command, Command::List);
    EXPECT_EQ(list.commandLine->dllPath, "BonDriver_Zuberan.dll");
    EXPECT_FALSE(list.commandLine->json);
    // No --seconds leaves the value unset for list, whereas scan fills in a default.
    EXPECT_FALSE(list.commandLine->seconds);

    const auto record =
        ParseCommandLine({"record", "C:\\TV\\BonDriver_Zuberan.dll", "--space", "1", "--channel=12", "--seconds", "2.5",
                          "--out", "rec.ts", "--copy", "--json", "-v", "--json-file=rec.json"});
    ASSERT_TRUE(record.commandLine) << record.error;
    const bonhost::CommandLine &r = *record.commandLine;
    EXPECT_EQ(r.command, Command::Record);
    EXPECT_EQ(r.dllPath, "C:\\TV\\BonDriver_Zuberan.dll");
    EXPECT_EQ(r.space, 1u);
    EXPECT_EQ(r.channel, 12u);
    // 2.5 has an exact binary form, as has 0.25 below.
    EXPECT_DOUBLE_EQ(*r.seconds, 2.5);
    EXPECT_EQ(r.outPath, "rec.ts");
    EXPECT_TRUE(r.copy);
    EXPECT_TRUE(r.json);
    EXPECT_TRUE(r.verbose);
    EXPECT_EQ(r.jsonFile, "rec.json");

    // Options may come first; a record without --seconds runs until stopped.
    const auto early = ParseCommandLine({"--json", "record", "x.dll", "--channel", "0", "--space", "4294967295"});
    ASSERT_TRUE(early.commandLine) << early.error;
    // 4294967295 is the largest 32-bit value and still accepted; the error table below has
    // 4294967296, one more, refused.
    EXPECT_EQ(early.commandLine->space, 4294967295u);
    EXPECT_FALSE(early.commandLine->seconds);

    const auto scan = ParseCommandLine({"scan", "x.dll"});
    ASSERT_TRUE(scan.commandLine) << scan.error;
    EXPECT_EQ(scan.commandLine->command, Command::Scan);
    // Unlike record, a scan has a time limit even when none is given.
    EXPECT_DOUBLE_EQ(*scan.commandLine->seconds, bonhost::kDefaultScanSeconds);

    const auto scanShort = ParseCommandLine({"scan", "x.dll", "--seconds=0.25"});
    ASSERT_TRUE(scanShort.commandLine) << scanShort.error;
    EXPECT_DOUBLE_EQ(*scanShort.commandLine->seconds, 0.25);
}

TEST(BonhostCommandLine, HelpWinsAnywhere)
{
    // The last two lists are faulty without the help option: a record lacking --space and
    // --channel, and an unknown command. Help must win over both errors, so parsing may not stop
    // at the first fault it meets.
    for (const Args &args : {Args{"help"}, Args{"-h"}, Args{"record", "x.dll", "--help"}, Args{"bogus", "-h"}}) {
        const auto parsed = ParseCommandLine(args);
        ASSERT_TRUE(parsed.commandLine) << args[0];
        EXPECT_EQ(parsed.commandLine->command, Command::Help);
    }
}

TEST(BonhostCommandLine, SaysWhatIsWrong)
{
    // Each row has one fault to report, so the expected message does not depend on the order of
    // the checks. Numbers are refused when negative, too large, in exponent form or missing, and
    // --seconds also when it is zero.
    const struct {
        Args args;
        // Searched for inside the message, so a row may give just its beginning, such as
        // "--seconds needs".
        const char *error;  // part of the message
    } cases[] = {
        {{}, "no command given"},
        {{"play", "x.dll"}, "unknown command \"play\""},
        {{"list"}, "no driver DLL given"},
        {{"list", "x.dll", "y.dll"}, "unexpected argument \"y.dll\""},
        {{"list", "x.dll", "--bogus"}, "unknown option --bogus"},
        {{"list", "x.dll", "--copy"}, "--copy belongs to record"},
        {{"list", "x.dll", "--seconds", "3"}, "--seconds belongs to record and scan"},
        {{"scan", "x.dll", "--space", "0"}, "--space and --channel belong to record"},
        {{"scan", "x.dll", "--out", "f.ts"}, "--out belongs to record"},
        {{"record", "x.dll"}, "record needs --space and --channel"},
        {{"record", "x.dll", "--space", "0"}, "record needs --space and --channel"},
        {{"record", "x.dll", "--space", "-1", "--channel", "0"}, "--space needs a number"},
        {{"record", "x.dll", "--space", "4294967296", "--channel", "0"}, "--space needs a number"},
        {{"record", "x.dll", "--space", "0", "--channel", "1e3"}, "--channel needs a number"},
        {{"record", "x.dll", "--space", "0", "--channel"}, "--channel needs a number"},
        {{"scan", "x.dll", "--seconds", "0"}, "--seconds needs a number of seconds greater than 0"},
        {{"scan", "x.dll", "--seconds", "1.2.3"}, "--seconds needs"},
        {{"scan", "x.dll", "--seconds", "ten"}, "--seconds needs"},
        {{"scan", "x.dll", "--seconds", "99999999999"}, "--seconds needs"},
        {{"record", "x.dll", "--space", "0", "--channel", "0", "--out"}, "--out needs a file name"},
        {{"list", "x.dll", "--json=yes"}, "--json takes no value"},
        {{"list", "x.dll", "--json-file"}, "--json-file needs a file name"},
    };
    for (const auto &c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        // The arguments joined by spaces label a failure, since the rows have no names.
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        // A refused line must yield no command line at all, besides the right words, so that a
        // caller cannot run a half-parsed command.
        EXPECT_FALSE(parsed.commandLine) << joined;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << joined << "-> " << parsed.error;
    }
}

}  // namespace
