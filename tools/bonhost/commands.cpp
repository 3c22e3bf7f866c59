// The three commands. Each loads the driver library, drives it through the operation table in the
// order a TV host does (OpenTuner, enumerate, SetChannel, wait and take blocks, CloseTuner,
// Release), collects what it saw into a report and prints it as text or JSON. The same on every
// platform: loading, the driver's messages and files are behind driver_module.h,
// driver_messages.h and output_file.h.
#include "tools/bonhost/commands.h"

#include <chrono>
#include <memory>
#include <optional>

#include "settings/server_address.h"
#include "http/authority.h"
#include "tools/bonhost/command_line.h"
#include "tools/bonhost/driver_messages.h"
#include "tools/bonhost/driver_module.h"
#include "tools/bonhost/driver_stream_source.h"
#include "tools/bonhost/driver_text.h"
#include "tools/bonhost/json_writer.h"
#include "tools/bonhost/output_file.h"
#include "tools/bonhost/reports.h"
#include "tools/bonhost/stream_pull.h"

namespace bonhost {
namespace {

// Bounds for drivers that never answer null when asked for the next space or channel.
constexpr DWORD kMaxSpaces = 256;
// Counted per tuning space, so the two bounds together end an enumeration after at most 256 * 4096
// = 1048576 channel names.
constexpr DWORD kMaxChannels = 4096;

uint64_t NowMs()
{
    // The steady clock does not jump when the system time is set, so a duration measured with it
    // stays right. Its start is arbitrary: only differences between two values mean anything.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string Seconds(uint64_t ms)
{
    // Divided as a double to keep the tenths: 1500 ms is 1.5, where whole numbers would give 1.
    return FixedPoint(static_cast<double>(ms) / 1000, 1) + " s";
}

// What this driver's messages mean; only said for BonDriver_Zuberan (or a renamed copy of it).
class DriverHints {
public:
    // The report's tunerName must be filled in already, so this is built after OpenDriver has
    // succeeded. For any other name the texts below state only what the call returned.
    DriverHints(const DriverModule &module, const ReportBase &report)
        : m_known(report.tunerName == "BonDriver_Zuberan"), m_ini(module.SettingsPath())
    {
    }

    std::string OpenFailed() const
    {
        std::string text = "OpenTuner returned FALSE";
        if (!m_known) return text;
        // SERVICE_SPLIT picks the list the driver asks for, and only the value 1 means services.
        // MAGICPACKET_ENABLE counts as on for any value but 0.
        const bool services = SettingsNumber(m_ini, "SERVICE_SPLIT") == 1;
        const std::string url = "http://" + Server() + "/api/" + (services ? "services" : "channels");
        const bool wakeOnLan = SettingsNumber(m_ini, "MAGICPACKET_ENABLE") != 0;
        if (wakeOnLan) {
            // With Wake-on-LAN on, FALSE has two possible causes, so the message names both and
            // the settings that belong to each.
            text += ": either the driver has no channel list (it asks " + url +
                    " when it is created, and has no saved list from an earlier time the server answered), or the "
                    "server did not take the Wake-on-LAN probe within 20 s. "
                    "Check that the tuner server runs, that SERVER_HOST and SERVER_PORT in " +
                    IniName() + " point at it, and MAGICPACKET_TARGETMAC and MAGICPACKET_TARGETIP";
        } else {
            text += ": the driver has no channel list. It asks " + url +
                    " when it is created (and has no saved list from an earlier time the server answered); check that "
                    "the tuner server runs and that SERVER_HOST and SERVER_PORT in " +
                    IniName() + " point at it";
        }
        return text;
    }

    std::string SetChannelFailed(uint32_t space, uint32_t channel) const
    {
        std::string text = "SetChannel(" + std::to_string(space) + ", " + std::to_string(channel) + ") returned FALSE";
        if (!m_known) return text;
        return text + ": the driver could not start the stream from the tuner server at " + Server() +
               " (no connection, or the server refused the stream: busy tuners, unknown channel); "
               "the driver's messages say which";
    }

    std::string NothingDelivered(uint64_t elapsedMs) const
    {
        std::string text = "SetChannel returned TRUE, but no stream bytes arrived in " + Seconds(elapsedMs);
        if (!m_known) return text;
        return text + ": the tuner server took the request but sent nothing, or refused the stream after the "
                      "driver stopped waiting for its answer (the driver's messages say so)";
    }

private:
    // As the driver names the server in its URL: an IPv6 address in brackets.
    std::string Server() const
    {
        // A host that ParseServerHost cannot read is shown as it stands in the settings, so the
        // message still names what the user wrote. Missing settings fall back to localhost and
        // 8888.
        const std::string host = SettingsValue(m_ini, "SERVER_HOST", "localhost");
        return UrlHost(ParseServerHost(host).value_or(host)) + ":" + SettingsValue(m_ini, "SERVER_PORT", "8888");
    }
    const std::string &IniName() const { return m_ini; }

    bool m_known;
    std::string m_ini;
};

bool OpenDriver(DriverModule &module, const CommandLine &line, ReportBase &report)
{
    HostFailure failure;
    const bool opened = module.Open(line.dllPath, &failure);
    // Path and version go into the report before the result is looked at, so a library that failed
    // to load is still named there.
    report.dllPath = module.FullPath();
    report.dllVersion = FileVersionText(module.FullPath());
    if (!opened) {
        report.failure = failure;
        return false;
    }
    // Set only once the driver is loaded. RunList takes an empty name to mean that there is
    // nothing to list.
    report.tunerName = DriverTextToUtf8(module.Driver()->GetTunerName());
    return true;
}

bool OpenTuner(IBonDriver2 &driver, const DriverHints &hints, ReportBase &report)
{
    if (driver.OpenTuner()) return true;
    report.failure = HostFailure{"open-failed", hints.OpenFailed()};
    return false;
}

// Counts channels and not spaces: the result is 0 both for an empty list and for spaces that are
// all empty.
size_t ChannelCount(const std::vector<SpaceEntry> &spaces)
{
    size_t count = 0;
    for (const SpaceEntry &space : spaces)
        count += space.channels.size();
    return count;
}

// A driver with an empty channel list names no space, or spaces without channels.
const HostFailure kNoChannels{"no-channels", "the driver lists no channels: the server's channel list is empty"};

std::vector<SpaceEntry> EnumerateSpaces(IBonDriver2 &driver)
{
    std::vector<SpaceEntry> spaces;
    for (DWORD s = 0; s < kMaxSpaces; ++s) {
        // The index runs up from 0 and the first null ends the list, so a name behind a gap would
        // not be found. The channels of a space are read the same way.
        const LPCWSTR spaceName = driver.EnumTuningSpace(s);
        if (!spaceName) break;
        SpaceEntry space{s, DriverTextToUtf8(spaceName), {}};
        for (DWORD c = 0; c < kMaxChannels; ++c) {
            const LPCWSTR channelName = driver.EnumChannelName(s, c);
            if (!channelName) break;
            space.channels.push_back({c, DriverTextToUtf8(channelName)});
        }
        spaces.push_back(std::move(space));
    }
    return spaces;
}

// Progress for the console; none when the output shows no live line.
std::function<void(const ProgressFigures &)> ProgressHook(HostOutput &output, std::string prefix)
{
    // A null function is an empty hook. Otherwise the lambda keeps a reference to output, which
    // must outlive the pull, and its own copy of the prefix.
    if (!output.ShowsProgress()) return nullptr;
    return [&output, prefix](const ProgressFigures &f) { output.Progress(prefix + FormatProgressLine(f)); };
}

std::function<bool()> StopHook(const std::atomic<bool> *stop)
{
    if (!stop) return nullptr;
    // Reads the flag anew on each call, so a stop requested from elsewhere during a pull is seen.
    // The flag itself stays the caller's.
    return [stop] { return stop->load(); };
}

std::optional<uint64_t> DurationMs(const CommandLine &line)
{
    if (!line.seconds) return std::nullopt;
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.0296 s is 29.6, then 30.1,
    // and gives 30.
    return static_cast<uint64_t>(*line.seconds * 1000 + 0.5);
}

template <class Report>
int Finish(const Report &report, const CommandLine &line, HostOutput &output, std::string (*json)(const Report &),
           std::string text)
{
    // The live progress line goes first, so that the report does not start in the middle of it.
    output.ClearProgress();
    // Made once and used twice, so standard output and the JSON file hold the same document.
    const std::string document = json(report);
    output.Out(line.json ? document : text);
    // Failures go to the error output, which leaves standard output with nothing but the document
    // under --json.
    if (!report.Ok()) output.Err(FailureText(report, line.verbose));
    std::string error;
    // Tried for failed runs too, as the document carries the failure. If the file cannot be
    // written, even a run that went well ends with kExitFailed.
    if (!line.jsonFile.empty() && !WriteTextFile(line.jsonFile, document, &error)) {
        output.Err("bonhost: cannot write " + line.jsonFile + ": " + error + "\n");
        return kExitFailed;
    }
    return report.Ok() ? kExitOk : kExitFailed;
}

int RunList(const CommandLine &line, HostOutput &output)
{
    // In place before the library is loaded and read only after module.Close(), so messages from
    // loading and unloading are in the report as well.
    DriverMessages messages(line.verbose ? &output : nullptr);
    ListReport report;
    DriverModule module;
    if (OpenDriver(module, line, report)) {
        IBonDriver2 &driver = *module.Driver();
        const DriverHints hints(module, report);
        const bool opened = OpenTuner(driver, hints, report);
        // The names are read even when OpenTuner failed, so the report can show what the driver
        // lists all the same. An empty list becomes a failure only after a successful open;
        // otherwise it would replace the open-failed one.
        report.spaces = EnumerateSpaces(driver);
        if (opened && ChannelCount(report.spaces) == 0) report.failure = kNoChannels;
        driver.CloseTuner();
    }
    module.Close();
    report.driverMessages = messages.All();
    report.source = ListSourceFromMessages(report.driverMessages, !report.spaces.empty());
    return Finish(report, line, output, &ListJson, report.tunerName.empty() ? std::string() : ListText(report));
}

// The seams of the stream being pulled, for the pull loop's analyzer: with every message the
// driver wrote before it handed out the block the analyzer is about to see.
std::function<std::vector<StreamSeam>()> SeamHook(const DriverMessages &messages, const SeamLog &seams)
{
    return [&messages, &seams] {
        // This has to come before the log is read: a message still waiting may hold a seam that
        // Seams() would otherwise lack.
        messages.TakeWaiting();
        return seams.Seams();
    };
}

void RecordOnDriver(DriverModule &module, const CommandLine &line, HostOutput &output, const std::atomic<bool> *stop,
                    OutputFile *file, const DriverMessages &messages, SeamLog &seams, RecordReport &report)
{
    IBonDriver2 &driver = *module.Driver();
    const DriverHints hints(module, report);
    if (!OpenTuner(driver, hints, report)) return;

    const LPCWSTR spaceName = driver.EnumTuningSpace(report.space);
    // The channel is asked for only in a space that exists, which lets the checks below tell a
    // wrong space from a wrong channel.
    const LPCWSTR channelName = spaceName ? driver.EnumChannelName(report.space, report.channel) : nullptr;
    if (!spaceName) {
        report.failure =
            HostFailure{"no-such-channel", "the driver has no tuning space " + std::to_string(report.space) +
                                               " (bonhost list shows what it has)"};
        return;
    }
    report.spaceName = DriverTextToUtf8(spaceName);
    if (!channelName) {
        report.failure =
            HostFailure{"no-such-channel", "tuning space " + std::to_string(report.space) + " (" + report.spaceName +
                                               ") has no channel " + std::to_string(report.channel) +
                                               " (bonhost list shows what it has)"};
        return;
    }
    report.channelName = DriverTextToUtf8(channelName);

    // Cleared before SetChannel and not after it, so seams from earlier do not count for this
    // stream and one logged while the stream starts is kept.
    seams.Clear();
    if (!driver.SetChannel(report.space, report.channel)) {
        report.failure = HostFailure{"set-channel-failed", hints.SetChannelFailed(report.space, report.channel)};
        driver.CloseTuner();
        return;
    }
    // From here on RunRecord prints the text report; a run that failed earlier shows only its
    // failure.
    report.streamed = true;

    DriverStreamSource source(driver, line.copy);
    ts::TsAnalyzer analyzer;
    PullOptions options;
    options.durationMs = DurationMs(line);
    PullHooks hooks;
    hooks.nowMs = NowMs;
    hooks.progress = ProgressHook(output, std::string());
    hooks.stopRequested = StopHook(stop);
    hooks.seams = SeamHook(messages, seams);
    // Without a file the hook stays empty: the stream is still pulled and analyzed, but its bytes
    // go nowhere. The pointer is borrowed from RunRecord, which keeps the file until this function
    // has returned.
    if (file) hooks.write = [file](const uint8_t *data, size_t size) { return file->Write(data, size); };
    report.pull = PullStream(source, options, analyzer, hooks);
    driver.CloseTuner();
    analyzer.Finish();
    report.stream = SummarizeStream(analyzer);

    // Asked first, so that a disk error is never reported as a server that sent nothing.
    if (report.pull.stopReason == StopReason::WriteFailed) {
        report.failure = HostFailure{"output-failed", "cannot write " + line.outPath + ": " + file->Error()};
    } else if (report.stream.bytes == 0) {
        // Why the pull ended makes no difference here: a recording stopped by the user before its
        // first byte fails as well.
        report.failure = HostFailure{"nothing-delivered", hints.NothingDelivered(report.pull.elapsedMs)};
    }
}

int RunRecord(const CommandLine &line, HostOutput &output, const std::atomic<bool> *stop)
{
    // Declared before the messages, which are given a pointer to it, so it is destroyed after
    // them.
    SeamLog seams;
    DriverMessages messages(line.verbose ? &output : nullptr);
    messages.FollowSeams(&seams);
    RecordReport report;
    // Space and channel are read without a check, so the parser must not let a record command
    // through without both.
    report.space = *line.space;
    report.channel = *line.channel;
    report.copy = line.copy;
    report.outPath = line.outPath;
    std::unique_ptr<OutputFile> file;
    if (!line.outPath.empty()) {
        file = std::make_unique<OutputFile>();
        HostFailure failure;
        // The file is created before the driver is loaded. A path that cannot be written fails
        // here, and the check of report.Ok() below then leaves the tuner alone.
        if (!file->Create(line.outPath, &failure)) report.failure = failure;
    }
    DriverModule module;
    if (report.Ok() && OpenDriver(module, line, report)) {
        RecordOnDriver(module, line, output, stop, file.get(), messages, seams, report);
    }
    module.Close();
    // The file object is gone before the result is printed; its error text, if any, was copied
    // into the report earlier.
    file.reset();
    report.driverMessages = messages.All();
    return Finish(report, line, output, &RecordJson, report.streamed ? RecordText(report) : std::string());
}

void ScanOnDriver(DriverModule &module, const CommandLine &line, HostOutput &output, const std::atomic<bool> *stop,
                  const DriverMessages &messages, SeamLog &seams, ScanReport &report)
{
    IBonDriver2 &driver = *module.Driver();
    const DriverHints hints(module, report);
    if (!OpenTuner(driver, hints, report)) return;
    const std::vector<SpaceEntry> spaces = EnumerateSpaces(driver);
    if (ChannelCount(spaces) == 0) {
        report.failure = kNoChannels;
        return;
    }
    for (const SpaceEntry &space : spaces) {
        for (const ChannelEntry &channel : space.channels) {
            // This leaves only the inner loop, but the check stands before each SetChannel, so the
            // remaining spaces tune nothing either. The code after the loops still closes the
            // tuner and reports the channels done so far.
            if (stop && stop->load()) break;
            ScanEntry entry;
            entry.space = space.index;
            entry.spaceName = space.name;
            entry.channel = channel.index;
            entry.channelName = channel.name;
            seams.Clear();
            // A channel that cannot be tuned does not end the scan. It is listed as not tuned, and
            // the next one is tried.
            entry.tuned = driver.SetChannel(space.index, channel.index) != FALSE;
            if (entry.tuned) {
                DriverStreamSource source(driver, false);
                // A new analyzer for each channel, so no counts or tables carry over from the one
                // before.
                ts::TsAnalyzer analyzer;
                PullOptions options;
                options.durationMs = DurationMs(line);
                options.untilTablesSeen = true;
                PullHooks hooks;
                hooks.nowMs = NowMs;
                hooks.progress = ProgressHook(output, "space " + std::to_string(space.index) + " channel " +
                                                          std::to_string(channel.index) + "  ");
                hooks.stopRequested = StopHook(stop);
                hooks.seams = SeamHook(messages, seams);
                entry.pull = PullStream(source, options, analyzer, hooks);
                analyzer.Finish();
                entry.stream = SummarizeStream(analyzer);
            }
            // In text mode each channel is shown as soon as it is done. Under --json standard
            // output must hold a single document, which Finish writes at the end. The entry has to
            // be printed before the next line moves it away.
            if (!line.json) output.Out(ScanEntryText(entry));
            report.channels.push_back(std::move(entry));
        }
    }
    driver.CloseTuner();
    // One channel with a stream makes the scan a success. If none was reached, as when it is
    // stopped before the first, the result is nothing-delivered.
    bool delivered = false;
    for (const ScanEntry &e : report.channels)
        delivered = delivered || e.Delivered();
    if (!delivered) report.failure = HostFailure{"nothing-delivered", "no channel delivered a stream"};
}

int RunScan(const CommandLine &line, HostOutput &output, const std::atomic<bool> *stop)
{
    SeamLog seams;
    DriverMessages messages(line.verbose ? &output : nullptr);
    messages.FollowSeams(&seams);
    ScanReport report;
    report.secondsPerChannel = line.seconds.value_or(kDefaultScanSeconds);
    DriverModule module;
    if (OpenDriver(module, line, report)) ScanOnDriver(module, line, output, stop, messages, seams, report);
    module.Close();
    report.driverMessages = messages.All();
    // The channels were printed during the scan, so only the summary is left for text mode, and
    // none when no channel was tried.
    return Finish(report, line, output, &ScanJson, report.channels.empty() ? std::string() : ScanSummaryText(report));
}

}  // namespace

int RunBonhost(const std::vector<std::string> &args, HostOutput &output, const std::atomic<bool> *stop)
{
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.commandLine) {
        // Parsing gave no options to ask, so the raw arguments are searched. A caller that wanted
        // JSON then gets the usage error as JSON on standard output, with the plain text on the
        // error output as well.
        bool json = false;
        for (const std::string &arg : args)
            json = json || arg == "--json";
        if (json) output.Out(UsageErrorJson(parsed.error));
        output.Err("bonhost: " + parsed.error + "\n" + UsageText());
        return kExitUsage;
    }
    const CommandLine &line = *parsed.commandLine;
    switch (line.command) {
    case Command::Help:
        output.Out(UsageText());
        return kExitOk;
    case Command::List:
        // Listing takes no stop flag: it pulls no stream, and its enumeration is bounded.
        return RunList(line, output);
    case Command::Record:
        return RunRecord(line, output, stop);
    case Command::Scan:
        return RunScan(line, output, stop);
    }
    // Every command returns from the switch; this is reached only with a value outside the
    // enumeration.
    return kExitUsage;
}

}  // namespace bonhost
