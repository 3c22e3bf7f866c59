// The text bonhost prints for people. Names come last on their lines: their width on a
// terminal is not their length in bytes.
#include <cstdio>

#include "tools/bonhost/json_writer.h"
#include "tools/bonhost/progress_line.h"
#include "tools/bonhost/reports.h"

namespace bonhost {
namespace {

// Driver messages quoted after a failure when they were not shown as they came.
constexpr size_t kQuotedMessages = 12;

// The result has six characters and a terminating null, so 8 bytes hold any 16-bit value: 16
// becomes "0x0010".
std::string Hex4(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Decimal first, then hexadecimal: 32736 gives "32736 (0x7FE0)".
std::string Id(uint16_t value)
{
    return std::to_string(value) + " (" + Hex4(value) + ")";
}

// Pads on the left, so that numbers end in the same column. Text that is already wide enough comes
// back whole, never cut, and may push the rest of its line to the right. The width counts bytes,
// which suits the digits passed here but would not suit names.
std::string Padded(std::string text, size_t width)
{
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string ErrorCounts(const StreamSummary &s)
{
    return "sync losses " + std::to_string(s.syncLosses) + ", continuity " + std::to_string(s.continuityErrors) +
           ", transport " + std::to_string(s.transportErrors) + ", CRC " + std::to_string(s.crcErrors);
}

// The driver resumed a lost stream this often, after outages of this much in all.
std::string SeamText(const PullResult &p)
{
    // One seam with 2500 ms of outage gives "1 seam, outage 2.5 s".
    return std::to_string(p.seams) + (p.seams == 1 ? " seam" : " seams") + ", outage " +
           FixedPoint(static_cast<double>(p.outageMs) / 1000, 1) + " s";
}

// Two services give "101 First, 102 Second"; an empty list gives empty text, and the caller's line
// then ends after its label.
std::string ServiceList(const std::vector<ServiceEntry> &services)
{
    std::string text;
    for (const ServiceEntry &s : services) {
        if (!text.empty()) text += ", ";
        text += std::to_string(s.serviceId) + " " + s.name;
    }
    return text;
}

std::string Heading(const ReportBase &r)
{
    std::string text = r.tunerName.empty() ? std::string("(no tuner name)") : r.tunerName;
    text += " (" + r.dllPath;
    if (!r.dllVersion.empty()) text += ", version " + r.dllVersion;
    return text + ")\n";
}

}  // namespace

// Returns a whole line with its line feed, or nothing for Nowhere, so ListText() can append the
// result without a test.
std::string ListSourceText(const ListSource &source)
{
    switch (source.from) {
    case ListSource::From::Server:
        return "channel list from the server\n";
    case ListSource::From::SavedList:
        return "channel list saved on " + source.savedAt + " (the server gave none when the driver was created)\n";
    case ListSource::From::Nowhere:
        break;
    }
    return std::string();
}

std::string ListText(const ListReport &r)
{
    std::string text = Heading(r) + ListSourceText(r.source);
    size_t channels = 0;
    for (const SpaceEntry &space : r.spaces) {
        text += "space " + std::to_string(space.index) + "  " + space.name + "\n";
        for (const ChannelEntry &channel : space.channels) {
            text += Padded(std::to_string(channel.index), 5) + "  " + channel.name + "\n";
        }
        // Summed over all spaces for the closing line, since channel indexes are printed per
        // space.
        channels += space.channels.size();
    }
    text += std::to_string(r.spaces.size()) + (r.spaces.size() == 1 ? " tuning space, " : " tuning spaces, ") +
            std::to_string(channels) + (channels == 1 ? " channel\n" : " channels\n");
    return text;
}

std::string RecordText(const RecordReport &r)
{
    const StreamSummary &s = r.stream;
    const PullResult &p = r.pull;
    std::string text = Heading(r);
    text += "space " + std::to_string(r.space) + " " + r.spaceName + ", channel " + std::to_string(r.channel) + " " +
            r.channelName + "\n";
    // The figure before FALSE is the one the JSON report calls getTsStreamFailures; empty blocks
    // are counted apart from it.
    text += "  pulled     " + FixedPoint(static_cast<double>(p.elapsedMs) / 1000, 1) + " s (" +
            StopReasonName(p.stopReason) + "), " + std::to_string(p.blocks) + " blocks " +
            (r.copy ? "copied" : "in place") + ", " + std::to_string(p.emptyBlocks) + " empty, " +
            std::to_string(p.getFailures) + " FALSE\n";
    // The rounded size is for reading; the exact count beside it keeps the digits that rounding
    // drops. The average covers the whole pull, not a sliding window.
    text += "  received   " + FormatByteCount(s.bytes) + " (" + std::to_string(s.bytes) + " bytes), " +
            FormatBitRate(AverageBitsPerSecond(s.bytes, p.elapsedMs)) + " average, signal " +
            FixedPoint(p.signalLevel, 2) + "\n";
    if (!r.outPath.empty()) text += "  written to " + r.outPath + "\n";
    text += "  resumed    " + SeamText(p) + "\n";
    text += "  packets    " + std::to_string(s.packets) + ", skipped bytes " + std::to_string(s.skippedBytes) + "\n";
    text += "  errors     " + ErrorCounts(s) + "\n";
    // Tested for presence, not for value, so an id of 0 is printed as seen.
    text +=
        "  PAT        " + (s.transportStreamId ? "transport_stream_id " + Id(*s.transportStreamId) : "not seen") + "\n";
    text += "  SDT        ";
    // The services hang on the network id: without it the line says "not seen" and no service is
    // listed.
    if (s.originalNetworkId) {
        text += "original_network_id " + Id(*s.originalNetworkId) + ", " + std::to_string(s.services.size()) +
                (s.services.size() == 1 ? " service\n" : " services\n");
        for (const ServiceEntry &service : s.services) {
            text += Padded(std::to_string(service.serviceId), 18) + "  " + service.name + "\n";
        }
    } else {
        text += "not seen\n";
    }
    if (!s.pids.empty()) {
        text += "  PID           packets  CC errors\n";
        for (const PidCount &pid : s.pids) {
            // Two spaces, six characters of hex and a field of 14 end the packet count at column
            // 22; the field of 11 ends the error count at column 33.
            text += "  " + Hex4(pid.pid) + Padded(std::to_string(pid.packets), 14) +
                    Padded(std::to_string(pid.continuityErrors), 11) + "\n";
        }
    }
    // Zero bytes are tested first, so a stream that never came is not called clean, whatever
    // Clean() says of it.
    text += std::string("  result     ") +
            (s.bytes == 0 ? "nothing delivered"
             : s.Clean()  ? "clean"
                          : "errors in the stream") +
            "\n";
    return text;
}

// Has three outcomes: not tuned, tuned without a stream, and delivered. The first two return
// early, so the stream's figures are printed for a channel that delivered and for no other.
std::string ScanEntryText(const ScanEntry &e)
{
    std::string text = "space " + std::to_string(e.space) + " " + e.spaceName + ", channel " +
                       std::to_string(e.channel) + "  " + e.channelName + "\n    ";
    if (!e.tuned) return text + "SetChannel returned FALSE\n";
    if (!e.Delivered()) {
        return text + "tuned, nothing delivered in " + FixedPoint(static_cast<double>(e.pull.elapsedMs) / 1000, 1) +
               " s\n";
    }
    const StreamSummary &s = e.stream;
    text += "tuned, " + FormatByteCount(s.bytes) + " in " +
            FixedPoint(static_cast<double>(e.pull.elapsedMs) / 1000, 1) + " s";
    text += s.transportStreamId ? ", transport_stream_id " + Id(*s.transportStreamId) : ", no PAT";
    // Errors and seams are mentioned when there are some, which keeps the line of an undisturbed
    // channel short. RecordText() prints both in any case.
    if (!s.Clean()) text += ", errors: " + ErrorCounts(s);
    if (e.pull.seams > 0) text += ", resumed: " + SeamText(e.pull);
    text += "\n";
    // An SDT without services still prints the label, which tells it apart from "no SDT".
    text += s.originalNetworkId ? "    services: " + ServiceList(s.services) + "\n" : "    no SDT\n";
    return text;
}

// Counts by the same two tests as ScanJson(), so the printed totals and tunedChannels and
// deliveringChannels agree.
std::string ScanSummaryText(const ScanReport &r)
{
    size_t tuned = 0;
    size_t delivered = 0;
    for (const ScanEntry &e : r.channels) {
        tuned += e.tuned ? 1 : 0;
        delivered += e.Delivered() ? 1 : 0;
    }
    return std::to_string(r.channels.size()) + (r.channels.size() == 1 ? " channel, " : " channels, ") +
           std::to_string(tuned) + " tuned, " + std::to_string(delivered) + " delivered a stream\n";
}

// Empty without a failure, so a caller may print the result unconditionally. With `messagesShown`
// the driver's messages are left out, as they would appear twice.
std::string FailureText(const ReportBase &r, bool messagesShown)
{
    if (!r.failure) return std::string();
    std::string text = "bonhost: " + r.failure->message + "\n";
    if (messagesShown || r.driverMessages.empty()) return text;
    // With 20 messages the quote starts at index 8 and shows the last 12. The comparison comes
    // first because the sizes are unsigned: 5 - 12 would wrap to a huge index.
    const size_t first = r.driverMessages.size() > kQuotedMessages ? r.driverMessages.size() - kQuotedMessages : 0;
    text += "the driver's last messages (all of them with -v):\n";
    for (size_t k = first; k < r.driverMessages.size(); ++k)
        text += "  " + r.driverMessages[k] + "\n";
    return text;
}

}  // namespace bonhost
