// The --json documents: one object per command, the same common members in each.
#include "tools/bonhost/json_writer.h"
#include "tools/bonhost/reports.h"

namespace bonhost {
namespace {

// Opens the list, record and scan objects alike, so a reader can check ok and error without
// knowing the command. The caller must have begun the object already, and it stays open for the
// command's own members.
void CommonMembers(JsonWriter &w, const char *command, const ReportBase &r)
{
    w.Key("command").String(command);
    w.Key("ok").Bool(r.Ok());
    w.Key("dll").String(r.dllPath);
    w.Key("dllVersion");
    // An empty version is written as null rather than as an empty string.
    r.dllVersion.empty() ? w.Null() : w.String(r.dllVersion);
    w.Key("tunerName").String(r.tunerName);
    w.Key("error");
    if (r.failure) {
        // This object is the value of the key just written. Each branch after a Key() has to
        // supply exactly one value, hence the null in the other one.
        w.BeginObject();
        w.Key("kind").String(r.failure->kind);
        w.Key("message").String(r.failure->message);
        w.EndObject();
    } else {
        w.Null();
    }
}

void DriverMessages(JsonWriter &w, const ReportBase &r)
{
    w.Key("driverMessages").StringArray(r.driverMessages);
}

// The key stays in the document with null when there is no id, so 0 remains a real id.
void OptionalId(JsonWriter &w, const char *key, const std::optional<uint16_t> &id)
{
    w.Key(key);
    id ? w.Unsigned(*id) : w.Null();
}

// Writes one value, a whole object, so the caller has to set the key first. Lists without entries
// come out as empty arrays, not as null.
void Stream(JsonWriter &w, const StreamSummary &s)
{
    w.BeginObject();
    w.Key("bytes").Unsigned(s.bytes);
    w.Key("packets").Unsigned(s.packets);
    w.Key("clean").Bool(s.Clean());
    w.Key("syncLosses").Unsigned(s.syncLosses);
    w.Key("skippedBytes").Unsigned(s.skippedBytes);
    w.Key("continuityErrors").Unsigned(s.continuityErrors);
    w.Key("transportErrors").Unsigned(s.transportErrors);
    w.Key("crcErrors").Unsigned(s.crcErrors);
    OptionalId(w, "transportStreamId", s.transportStreamId);
    OptionalId(w, "originalNetworkId", s.originalNetworkId);
    w.Key("services").BeginArray();
    for (const ServiceEntry &service : s.services) {
        w.BeginObject();
        w.Key("serviceId").Unsigned(service.serviceId);
        w.Key("name").String(service.name);
        w.EndObject();
    }
    w.EndArray();
    w.Key("pids").BeginArray();
    for (const PidCount &pid : s.pids) {
        w.BeginObject();
        w.Key("pid").Unsigned(pid.pid);
        w.Key("packets").Unsigned(pid.packets);
        w.Key("continuityErrors").Unsigned(pid.continuityErrors);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Adds its members to the object already open instead of nesting one. The byte count is passed in
// from the stream's summary, as the average needs it together with the elapsed time of the pull.
void Pull(JsonWriter &w, const PullResult &p, uint64_t bytes)
{
    w.Key("elapsedMs").Unsigned(p.elapsedMs);
    w.Key("stopReason").String(StopReasonName(p.stopReason));
    w.Key("bitsPerSecond").Number(AverageBitsPerSecond(bytes, p.elapsedMs), 0);
    w.Key("signalLevel").Number(p.signalLevel, 3);
    w.Key("blocks").Unsigned(p.blocks);
    w.Key("emptyBlocks").Unsigned(p.emptyBlocks);
    w.Key("getTsStreamFailures").Unsigned(p.getFailures);
    w.Key("waitTimeouts").Unsigned(p.waitTimeouts);
    w.Key("seams").Unsigned(p.seams);
    w.Key("outageMs").Unsigned(p.outageMs);
}

}  // namespace

// The words go into both the JSON and the printed report, so changing one changes what scripts
// read.
const char *StopReasonName(StopReason reason)
{
    // There is no default label, so a compiler can warn when a new enumerator has no word yet.
    switch (reason) {
    case StopReason::TimeUp:
        return "time-up";
    case StopReason::Interrupted:
        return "interrupted";
    case StopReason::NoStream:
        return "no-stream";
    case StopReason::WaitFailed:
        return "wait-failed";
    case StopReason::WriteFailed:
        return "write-failed";
    case StopReason::TablesSeen:
        return "tables-seen";
    }
    return "unknown";
}

// Bytes times 8 are bits, and milliseconds over 1000 are seconds, hence the 8000: 7,500,000 bytes
// in 2000 ms make 30,000,000 bits per second. An elapsed time of zero gives 0 instead of a
// division by zero.
double AverageBitsPerSecond(uint64_t bytes, uint64_t elapsedMs)
{
    return elapsedMs == 0 ? 0 : static_cast<double>(bytes) * 8000.0 / static_cast<double>(elapsedMs);
}

std::string ListJson(const ListReport &r)
{
    JsonWriter w;
    w.BeginObject();
    CommonMembers(w, "list", r);
    // Null when there was no list, so it is tested before it is written as a string.
    const char *source = ListSourceName(r.source.from);
    w.Key("listSource");
    source != nullptr ? w.String(source) : w.Null();
    w.Key("savedListDate");
    // The date belongs to a saved list alone; with the other sources the key stays and holds null.
    r.source.from == ListSource::From::SavedList ? w.String(r.source.savedAt) : w.Null();
    w.Key("spaces").BeginArray();
    // A space without channels still gets its entry, with an empty channels array.
    for (const SpaceEntry &space : r.spaces) {
        w.BeginObject();
        w.Key("index").Unsigned(space.index);
        w.Key("name").String(space.name);
        w.Key("channels").BeginArray();
        for (const ChannelEntry &channel : space.channels) {
            w.BeginObject();
            w.Key("index").Unsigned(channel.index);
            w.Key("name").String(channel.name);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    DriverMessages(w, r);
    w.EndObject();
    return w.Text();
}

std::string RecordJson(const RecordReport &r)
{
    JsonWriter w;
    w.BeginObject();
    CommonMembers(w, "record", r);
    w.Key("space").Unsigned(r.space);
    w.Key("spaceName").String(r.spaceName);
    w.Key("channel").Unsigned(r.channel);
    w.Key("channelName").String(r.channelName);
    w.Key("form").String(r.copy ? "copy" : "pointer");
    w.Key("out");
    r.outPath.empty() ? w.Null() : w.String(r.outPath);
    w.Key("streamed").Bool(r.streamed);
    // These members land beside "streamed", while Stream() below fills an object of its own.
    Pull(w, r.pull, r.stream.bytes);
    w.Key("stream");
    Stream(w, r.stream);
    DriverMessages(w, r);
    w.EndObject();
    return w.Text();
}

std::string ScanJson(const ScanReport &r)
{
    JsonWriter w;
    w.BeginObject();
    CommonMembers(w, "scan", r);
    w.Key("secondsPerChannel").Number(r.secondsPerChannel, 3);
    // Counted while the entries are written and added behind the array, so one pass over the
    // channels serves both. Tuning and delivering are counted apart: of 10 channels, 8 may tune
    // and 6 deliver.
    uint64_t tuned = 0;
    uint64_t delivered = 0;
    w.Key("channels").BeginArray();
    for (const ScanEntry &e : r.channels) {
        tuned += e.tuned ? 1 : 0;
        delivered += e.Delivered() ? 1 : 0;
        w.BeginObject();
        w.Key("space").Unsigned(e.space);
        w.Key("spaceName").String(e.spaceName);
        w.Key("channel").Unsigned(e.channel);
        w.Key("channelName").String(e.channelName);
        w.Key("tuned").Bool(e.tuned);
        w.Key("delivered").Bool(e.Delivered());
        Pull(w, e.pull, e.stream.bytes);
        w.Key("stream");
        Stream(w, e.stream);
        w.EndObject();
    }
    w.EndArray();
    w.Key("tunedChannels").Unsigned(tuned);
    w.Key("deliveringChannels").Unsigned(delivered);
    DriverMessages(w, r);
    w.EndObject();
    return w.Text();
}

// A wrong command line leaves no report to draw on, so command is null, and dll, tunerName and
// driverMessages are absent. A reader has to look at ok or error before it expects them.
std::string UsageErrorJson(const std::string &message)
{
    JsonWriter w;
    w.BeginObject();
    w.Key("command").Null();
    w.Key("ok").Bool(false);
    w.Key("error").BeginObject();
    w.Key("kind").String("usage");
    w.Key("message").String(message);
    w.EndObject();
    w.EndObject();
    return w.Text();
}

}  // namespace bonhost
