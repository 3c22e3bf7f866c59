// bonhost's reports: the JSON writer, the --json documents read back with picojson, and the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "picojson.h"
#include "tools/bonhost/json_writer.h"
#include "tools/bonhost/reports.h"
#include "tools/ts/ts_stream_generator.h"
#include "tests/support/parsed_json.h"

namespace {

// Looks a key up without ever failing: a value that is not an object and a missing key both give
// the shared null. So lookups can be chained, as in At(At(doc, "stream"), "clean"), and a missing
// key reads the same as a written null. The result refers into v, so the document must outlive it.
const picojson::value &At(const picojson::value &v, const char *key)
{
    // Static because a reference to it is returned; a local value would be gone by the time the
    // caller reads it.
    static const picojson::value null;
    if (!v.is<picojson::object>()) return null;
    const auto &o = v.get<picojson::object>();
    const auto it = o.find(key);
    return it == o.end() ? null : it->second;
}

double Number(const picojson::value &v, const char *key)
{
    // Figures come back as double, so an equality check on a count is exact only up to 2^53, far
    // above the counts used here.
    return At(v, key).get<double>();
}
std::string Text(const picojson::value &v, const char *key)
{
    return At(v, key).get<std::string>();
}

TEST(BonhostJson, QuotesAndFixedPoint)
{
    // JSON demands escapes only for quotes, backslashes and bytes below 0x20; the writer escapes
    // 0x7f as well. The control-character case passes its length, 3, so the string's size does not
    // rest on a terminator.
    const struct {
        std::string in;
        std::string out;
    } quotes[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"ＮＨＫ総合", "\"ＮＨＫ総合\""},  // UTF-8 kept as it is
    };
    for (const auto &q : quotes)
        EXPECT_EQ(bonhost::JsonQuote(q.in), q.out);

    // Halves round away from zero: 2.5 with no decimals gives 3 where round-half-to-even would
    // give 2, and -1.25 gives -1.3. A negative value that rounds to zero loses its sign, so
    // -0.0001 gives 0.00.
    const struct {
        double value;
        int decimals;
        const char *text;
    } figures[] = {
        {3.14159, 2, "3.14"},  {2.5, 0, "3"},        {7, 3, "7.000"},    {0.05, 1, "0.1"},
        {-1.25, 1, "-1.3"},    {-0.0001, 2, "0.00"}, {0.01, 3, "0.010"}, {1e15, 0, "1000000000000000"},
        {28.7199, 2, "28.72"},
    };
    for (const auto &f : figures)
        EXPECT_EQ(bonhost::FixedPoint(f.value, f.decimals), f.text) << f.value;
}

TEST(BonhostJson, WriterNestsAndSeparates)
{
    bonhost::JsonWriter w;
    w.BeginObject();
    // This is 2^64 - 1, which a double cannot hold. The test therefore compares the written text
    // and does not read it back through the parser.
    w.Key("a").Unsigned(18446744073709551615ull);
    w.Key("b").BeginArray().Integer(-3).Bool(true).Null().String("x").EndArray();
    w.Key("c").BeginObject().EndObject();
    w.Key("d").Number(std::numeric_limits<double>::infinity(), 2);  // not finite: null
    w.Key("e").StringArray({"one", "two"});
    w.Key("f").OptionalUnsigned(std::nullopt);
    w.EndObject();
    // The commas come from the writer itself, which has to track per nesting level whether a
    // member came before. The finished text ends with a newline.
    EXPECT_EQ(w.Text(),
              "{\"a\":18446744073709551615,\"b\":[-3,true,null,\"x\"],\"c\":{},\"d\":null,\"e\":[\"one\",\"two\"],"
              "\"f\":null}\n");
}

// A summary as the analyzer makes it from the emulator's stream for GR 27.
bonhost::StreamSummary GeneratedSummary(ts::TsStreamConfig *configOut = nullptr)
{
    ts::TsStreamConfig config =
        ts::MakeStreamConfig("GR", "27", {{1024, "ＮＨＫ総合１・東京"}, {1025, "ＮＨＫ総合２"}});
    config.psiInterval = 50;
    const ts::TsStreamGenerator generator(config);
    // Room for exactly 500 packets. At 188 bytes each that is 94000 bytes, the figures the record
    // test expects back.
    std::vector<uint8_t> bytes(500 * ts::kPacketSize);
    generator.Fill(0, 500, bytes.data());
    ts::TsAnalyzer analyzer;
    analyzer.Feed(bytes.data(), bytes.size());
    analyzer.Finish();
    // Hands the configuration back so that a test can compare the stream's ids with the ones
    // generated, without fixing their numbers here.
    if (configOut) *configOut = config;
    return bonhost::SummarizeStream(analyzer);
}

TEST(BonhostJson, RecordDocumentCarriesTheStreamFigures)
{
    ts::TsStreamConfig config;
    bonhost::RecordReport r;
    r.dllPath = "C:\\TV\\BonDriver_Zuberan.dll";
    r.dllVersion = "0.1.0";
    r.tunerName = "BonDriver_Zuberan";
    r.space = 0;
    r.channel = 0;
    r.spaceName = "GR";
    r.channelName = "ＮＨＫ総合・東京";
    r.outPath = "rec.ts";
    r.streamed = true;
    r.pull.elapsedMs = 2000;
    r.pull.blocks = 7;
    r.pull.signalLevel = 7.6294f;
    r.stream = GeneratedSummary(&config);
    r.driverMessages = {"BonDriver_Zuberan: one", "two"};

    const picojson::value doc = ParsedJson(bonhost::RecordJson(r));
    EXPECT_EQ(Text(doc, "command"), "record");
    EXPECT_TRUE(At(doc, "ok").get<bool>());
    EXPECT_TRUE(At(doc, "error").is<picojson::null>());
    EXPECT_EQ(Text(doc, "dll"), r.dllPath);
    EXPECT_EQ(Text(doc, "dllVersion"), "0.1.0");
    EXPECT_EQ(Text(doc, "channelName"), r.channelName);
    // Neither the form nor the stop reason is set above, so both of these checks pin what a
    // default report says.
    EXPECT_EQ(Text(doc, "form"), "pointer");
    EXPECT_EQ(Text(doc, "out"), "rec.ts");
    EXPECT_EQ(Text(doc, "stopReason"), "time-up");
    // 500 packets of 188 bytes are 752000 bits; over the 2000 ms set above that makes 376000 bits
    // per second.
    EXPECT_EQ(Number(doc, "bitsPerSecond"), 500.0 * 188 * 8 / 2);
    // The level is written with three decimals, so 7.6294 comes back as 7.629. Exact equality
    // holds because the written text and this literal convert to the same double.
    EXPECT_EQ(Number(doc, "signalLevel"), 7.629);
    EXPECT_EQ(At(doc, "driverMessages").get<picojson::array>().size(), 2u);

    const picojson::value &stream = At(doc, "stream");
    EXPECT_EQ(Number(stream, "bytes"), 500.0 * 188);
    EXPECT_EQ(Number(stream, "packets"), 500);
    EXPECT_TRUE(At(stream, "clean").get<bool>());
    EXPECT_EQ(Number(stream, "syncLosses"), 0);
    EXPECT_EQ(Number(stream, "continuityErrors"), 0);
    EXPECT_EQ(Number(stream, "transportStreamId"), config.transportStreamId);
    EXPECT_EQ(Number(stream, "originalNetworkId"), config.originalNetworkId);
    const auto &services = At(stream, "services").get<picojson::array>();
    // Has to stop the test on a mismatch, since the lines below index into the array.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(Number(services[0], "serviceId"), 1024);
    EXPECT_EQ(Text(services[0], "name"), "ＮＨＫ総合１・東京");
    // The counts per PID must add up to the whole stream, so a packet counted twice or left out
    // shows here.
    double packets = 0;
    for (const picojson::value &pid : At(stream, "pids").get<picojson::array>())
        packets += Number(pid, "packets");
    EXPECT_EQ(packets, 500);
}

TEST(BonhostJson, FailuresAndMissingTablesAreNull)
{
    bonhost::RecordReport r;
    r.failure = bonhost::HostFailure{"set-channel-failed", "SetChannel(0, 0) returned FALSE"};
    r.copy = true;
    const picojson::value doc = ParsedJson(bonhost::RecordJson(r));
    EXPECT_FALSE(At(doc, "ok").get<bool>());
    EXPECT_EQ(Text(At(doc, "error"), "kind"), "set-channel-failed");
    EXPECT_EQ(Text(doc, "form"), "copy");
    EXPECT_TRUE(At(doc, "out").is<picojson::null>());
    EXPECT_TRUE(At(doc, "dllVersion").is<picojson::null>());
    // No stream was fed, so the id is null and not 0, which could be taken for a real id. A stream
    // without packets does not count as clean either.
    EXPECT_TRUE(At(At(doc, "stream"), "transportStreamId").is<picojson::null>());
    EXPECT_FALSE(At(At(doc, "stream"), "clean").get<bool>());

    const picojson::value usage = ParsedJson(bonhost::UsageErrorJson("no driver DLL given"));
    EXPECT_TRUE(At(usage, "command").is<picojson::null>());
    EXPECT_EQ(Text(At(usage, "error"), "kind"), "usage");
}

TEST(BonhostJson, ListAndScanDocuments)
{
    bonhost::ListReport list;
    list.tunerName = "BonDriver_Zuberan";
    // The second space has no channels and must still be listed under its own index.
    list.spaces = {{0, "GR", {{0, "ＮＨＫ総合・東京"}, {1, "日テレ"}}}, {1, "BS", {}}};
    list.source.from = bonhost::ListSource::From::Server;
    const picojson::value l = ParsedJson(bonhost::ListJson(list));
    const auto &spaces = At(l, "spaces").get<picojson::array>();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(Text(spaces[0], "name"), "GR");
    EXPECT_EQ(Text(At(spaces[0], "channels").get<picojson::array>()[1], "name"), "日テレ");
    EXPECT_EQ(Number(spaces[1], "index"), 1);

    EXPECT_EQ(Text(l, "listSource"), "server");
    EXPECT_TRUE(At(l, "savedListDate").is<picojson::null>());
    list.source = {bonhost::ListSource::From::SavedList, "2026-11-02 14:03:27 UTC"};
    const picojson::value saved = ParsedJson(bonhost::ListJson(list));
    EXPECT_EQ(Text(saved, "listSource"), "saved-list");
    EXPECT_EQ(Text(saved, "savedListDate"), "2026-11-02 14:03:27 UTC");
    // A default source means the origin is unknown, and the document says null for it.
    list.source = {};
    EXPECT_TRUE(At(ParsedJson(bonhost::ListJson(list)), "listSource").is<picojson::null>());

    bonhost::ScanReport scan;
    scan.secondsPerChannel = 5;
    // Only the tuned flag and the stream are filled in; whether the channel delivered has to
    // follow from them. The refused entry keeps its defaults, so both totals come to 1 out of 2
    // channels.
    bonhost::ScanEntry tuned;
    tuned.tuned = true;
    tuned.stream = GeneratedSummary();
    bonhost::ScanEntry refused;
    refused.channel = 1;
    scan.channels = {tuned, refused};
    const picojson::value s = ParsedJson(bonhost::ScanJson(scan));
    const auto &channels = At(s, "channels").get<picojson::array>();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_TRUE(At(channels[0], "delivered").get<bool>());
    EXPECT_FALSE(At(channels[1], "tuned").get<bool>());
    EXPECT_EQ(Number(s, "tunedChannels"), 1);
    EXPECT_EQ(Number(s, "deliveringChannels"), 1);
}

TEST(BonhostText, RecordSummaryAndFailure)
{
    ts::TsStreamConfig config;
    bonhost::RecordReport r;
    r.tunerName = "BonDriver_Zuberan";
    r.spaceName = "GR";
    r.channelName = "ＮＨＫ総合・東京";
    r.pull.elapsedMs = 2000;
    r.stream = GeneratedSummary(&config);
    const std::string text = bonhost::RecordText(r);
    char tsid[64];
    std::snprintf(tsid, sizeof tsid, "transport_stream_id %u (0x%04X)", config.transportStreamId,
                  config.transportStreamId);
    EXPECT_NE(text.find(tsid), std::string::npos) << text;
    EXPECT_NE(text.find("1025  ＮＨＫ総合２"), std::string::npos) << text;
    EXPECT_NE(text.find("result     clean"), std::string::npos) << text;

    // The same summary read as clean above, so this one count alone must turn the result.
    r.stream.continuityErrors = 3;
    EXPECT_NE(bonhost::RecordText(r).find("errors in the stream"), std::string::npos);

    r.failure = bonhost::HostFailure{"open-failed", "OpenTuner returned FALSE"};
    // Twenty messages, 0 to 19, of which the last twelve are 8 to 19. The checks below include the
    // two leading blanks and the newline, so "message 8" cannot be found inside "message 18".
    for (int k = 0; k < 20; ++k)
        r.driverMessages.push_back("message " + std::to_string(k));
    const std::string quoted = bonhost::FailureText(r, false);
    EXPECT_EQ(quoted.find("bonhost: OpenTuner returned FALSE\n"), 0u);
    EXPECT_NE(quoted.find("  message 19\n"), std::string::npos);
    EXPECT_NE(quoted.find("  message 8\n"), std::string::npos);
    EXPECT_EQ(quoted.find("  message 7\n"), std::string::npos);  // only the last twelve
    // With the second argument true the driver's messages are left out and only the failure line
    // remains.
    EXPECT_EQ(bonhost::FailureText(r, true), "bonhost: OpenTuner returned FALSE\n");
}

}  // namespace

TEST(BonhostList, TheDriversMessagesTellWhereTheListCameFrom)
{
    using From = bonhost::ListSource::From;
    // The origin is read from the driver's message text, so the parsing depends on this wording,
    // with the date between "of" and "is used". Another case below also mentions a saved list, but
    // says there is none, and must not match.
    const std::string used =
        "BonDriver_Zuberan: LoadChannelCatalogue() no channel list from the server: the saved list "
        "of 2026-11-02 14:03:27 UTC is used (C:\\TV\\BonDriver_Zuberan.channels.json)";
    const struct {
        std::vector<std::string> messages;
        bool hasChannels;
        From from;
        std::string savedAt;
    } cases[] = {
        {{}, true, From::Server, ""},
        {{}, false, From::Nowhere, ""},
        {{"BonDriver_Zuberan: LoadChannelCatalogue() no channel list from the server, and no saved list (C:\\x)"},
         false,
         From::Nowhere,
         ""},
        {{"BonDriver_Zuberan: LoadChannelCatalogue() no channel list from the server: magic packet sent to wake it",
          used},
         true,
         From::SavedList,
         "2026-11-02 14:03:27 UTC"},
        // An empty saved list shows no channels, and still came from the file.
        {{used}, false, From::SavedList, "2026-11-02 14:03:27 UTC"},
    };
    // A message about a used saved list decides first, wherever it stands among the messages. Only
    // without one does hasChannels choose between Server and Nowhere.
    for (const auto &c : cases) {
        const bonhost::ListSource source = bonhost::ListSourceFromMessages(c.messages, c.hasChannels);
        EXPECT_EQ(source.from, c.from);
        EXPECT_EQ(source.savedAt, c.savedAt);
    }

    bonhost::ListReport report;
    report.tunerName = "BonDriver_Zuberan";
    report.source = bonhost::ListSourceFromMessages({used}, true);
    EXPECT_NE(bonhost::ListText(report).find("channel list saved on 2026-11-02 14:03:27 UTC (the server gave none"),
              std::string::npos);
    // The saved date is still in the report at this point, so the text must go by the origin and
    // not by whether a date is present.
    report.source.from = From::Server;
    EXPECT_NE(bonhost::ListText(report).find("channel list from the server\n"), std::string::npos);
}
