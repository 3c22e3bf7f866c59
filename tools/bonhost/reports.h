// What each bonhost command found out, as plain data, and its two renderings: text for people
// (report_text.cpp) and one JSON document for scripts (report_json.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bonhost/list_source.h"
#include "tools/bonhost/stream_summary.h"

namespace bonhost {

// Why a command did not do its job. `kind` is a fixed word scripts can test ("dll-not-found",
// "open-failed", "set-channel-failed", "nothing-delivered", ...); `message` says it to a person.
struct HostFailure {
    std::string kind;
    std::string message;
};

struct ReportBase {
    std::string dllPath;
    std::string dllVersion;  // the DLL's file version, when it carries one
    std::string tunerName;   // GetTunerName, UTF-8
    std::optional<HostFailure> failure;
    std::vector<std::string> driverMessages;  // the driver's debug output, oldest first, UTF-8

    bool Ok() const { return !failure; }
};

struct ChannelEntry {
    uint32_t index = 0;
    std::string name;
};

struct SpaceEntry {
    uint32_t index = 0;
    std::string name;
    std::vector<ChannelEntry> channels;
};

struct ListReport : ReportBase {
    std::vector<SpaceEntry> spaces;
    ListSource source;
};

enum class StopReason {
    TimeUp,       // --seconds passed
    Interrupted,  // Ctrl-C
    NoStream,     // WaitTsStream said no stream runs (128)
    WaitFailed,   // WaitTsStream failed (0xFFFFFFFF or another value)
    WriteFailed,  // the output file could not take the bytes
    TablesSeen,   // scan: the PAT and the SDT have arrived
};
const char *StopReasonName(StopReason reason);  // "time-up", "interrupted", ...

// How pulling the stream went, as a host sees it.
struct PullResult {
    uint64_t elapsedMs = 0;
    uint64_t blocks = 0;        // GetTsStream calls that handed out bytes
    uint64_t emptyBlocks = 0;   // GetTsStream calls that returned TRUE with size 0
    uint64_t getFailures = 0;   // GetTsStream calls that returned FALSE
    uint64_t waitTimeouts = 0;  // WaitTsStream time-outs
    uint64_t lastDataMs = 0;    // elapsed time when the last bytes arrived (0: none)
    float signalLevel = 0;      // GetSignalLevel just before the stream was closed
    StopReason stopReason = StopReason::TimeUp;
    uint32_t waitResult = 0;  // the WaitTsStream value behind NoStream and WaitFailed
    uint64_t seams = 0;       // where the driver resumed a lost stream on a new connection
    uint64_t outageMs = 0;    // the outages before those seams, added up
};

struct RecordReport : ReportBase {
    uint32_t space = 0;
    uint32_t channel = 0;
    std::string spaceName;
    std::string channelName;
    bool copy = false;
    std::string outPath;
    bool streamed = false;  // SetChannel returned TRUE and the stream was pulled
    PullResult pull;
    StreamSummary stream;
};

struct ScanEntry {
    uint32_t space = 0;
    uint32_t channel = 0;
    std::string spaceName;
    std::string channelName;
    bool tuned = false;  // SetChannel returned TRUE
    PullResult pull;
    StreamSummary stream;

    bool Delivered() const { return stream.bytes > 0; }
};

struct ScanReport : ReportBase {
    double secondsPerChannel = 0;
    std::vector<ScanEntry> channels;
};

// Average bit rate of `bytes` over `elapsedMs`; 0 for no time.
double AverageBitsPerSecond(uint64_t bytes, uint64_t elapsedMs);

std::string ListJson(const ListReport &report);
std::string RecordJson(const RecordReport &report);
std::string ScanJson(const ScanReport &report);
// For arguments that name no runnable command: {"command":null,"ok":false,"error":{"kind":"usage",...}}.
std::string UsageErrorJson(const std::string &message);

std::string ListText(const ListReport &report);
// The summary at the end of a record.
std::string RecordText(const RecordReport &report);
// One line per channel, printed as the scan goes; then the closing count.
std::string ScanEntryText(const ScanEntry &entry);
std::string ScanSummaryText(const ScanReport &report);
// "bonhost: <message>", and the driver's last messages unless they were shown as they came.
std::string FailureText(const ReportBase &report, bool messagesShown);

}  // namespace bonhost
