// One soak run: a host streams one channel from the in-process emulator for a long time, pulling
// the way common hosts do (every 10 to 20 ms, blocks until none remain) and now and then pausing
// for up to two seconds, as a host busy elsewhere does. The emulator sends a fixed number of bytes
// (the bit rate times the duration) and closes; every byte it sent must reach the host once and
// in order, and the process's handles and private bytes must stay flat after the warm-up.
//
// Used by the soak program (tests/soak/soak_main.cpp, scripts/soak.sh) and, short, by the test
// suite (tests/host/stream_soak_test.cpp). Header-only; both pull through tools/host-pull.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "include/IBonDriver2.h"
#include "tests/soak/process_figures.h"
#include "tools/host-pull/host_pull.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/tuner_server.h"

namespace soak {

struct SoakOptions {
    double seconds = 600;  // of streaming at the bit rate; pauses hold the server back
    std::uint64_t bitRate = 40'000'000;
    std::size_t writeSize = 1316;  // bytes per server send: seven packets, as tuner servers write
    DWORD maxPauseMs = 2000;
    unsigned seed = 1;
    double sampleSeconds = 10;                        // how often handles and private bytes are taken
    std::function<void(const std::string &)> report;  // progress lines; none: quiet
};

struct SoakFigures {
    bool ok = false;
    std::string failure;  // the first check that did not hold
    double wallSeconds = 0;
    std::uint64_t bytesToSend = 0;  // what the emulator was told to send
    std::uint64_t bytesSent = 0;    // its running counter at the end
    std::uint64_t bytesDelivered = 0;
    std::uint64_t packetsVerified = 0;
    std::uint64_t blocks = 0;
    std::uint64_t emptyBlocks = 0;
    DWORD maxReadyCount = 0;  // most filled blocks waiting for the host at one poll
    int pauses = 0;
    DWORD longestPauseMs = 0;
    double pausedSeconds = 0;
    std::uint32_t handlesAfterWarmUp = 0, handlesMax = 0, handlesAtEnd = 0;
    std::uint64_t privateAfterWarmUp = 0, privateMax = 0, privateAtEnd = 0;
    double cpuSeconds = 0;
    std::string verifierFault;
};

// The emulator's answer for the soak stream: paced, in small writes, closed after `bytes`.
inline tuner_server::StreamScript SoakStreamScript(const SoakOptions &options, std::uint64_t bytes)
{
    tuner_server::StreamScript script;
    script.bitRate = options.bitRate;
    script.writeSize = options.writeSize;
    script.closeAfter = bytes;
    return script;
}

inline std::uint64_t SoakBytes(const SoakOptions &options)
{
    return static_cast<std::uint64_t>(options.seconds * static_cast<double>(options.bitRate) / 8.0);
}

// Streams GR 27 (space 0, channel 0 of the built-in catalogue) through `tuner` from `server`,
// which the caller started; the caller has already created the tuner against it.
inline SoakFigures RunSoak(const SoakOptions &options, IBonDriver2 *tuner, tuner_server::TunerServer &server)
{
    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    SoakFigures figures;
    figures.bytesToSend = SoakBytes(options);
    server.SetStreamScript(SoakStreamScript(options, figures.bytesToSend));
    const auto fail = [&](const std::string &why) {
        if (figures.failure.empty()) figures.failure = why;
    };

    const double cpuBefore = process_figures::CpuSeconds();
    const auto start = Clock::now();
    if (!tuner->SetChannel(0, 0)) {
        fail("SetChannel failed");
        return figures;
    }
    ts::TsStreamVerifier verifier(*server.StreamConfigFor("GR", "27"));

    std::mt19937 random(options.seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // A pause every 20 to 60 s in a long run; a short run gets a few all the same.
    const double pauseGapLow = std::min(20.0, options.seconds / 6);
    const double pauseGapHigh = std::min(60.0, options.seconds / 3);
    double nextPause = uniform(pauseGapLow, pauseGapHigh);
    const double warmUp = std::min(10.0, options.seconds / 10);
    bool warmedUp = false;
    double nextSample = warmUp;
    auto lastData = Clock::now();
    const double limit = options.seconds * 1.5 + 30;
    std::uint64_t polls = 0;

    while (figures.bytesDelivered < figures.bytesToSend) {
        const double elapsed = secondsSince(start);
        if (elapsed > limit) {
            fail("the stream did not finish in time");
            break;
        }
        if (std::chrono::duration<double>(Clock::now() - lastData).count() > 10) {
            fail("no data for 10 s");
            break;
        }
        // One poll: every block there is, mostly in place, every seventh poll copied.
        const PullForm form = ++polls % 7 != 0 ? PullForm::Pointer : PullForm::Copy;
        figures.maxReadyCount = std::max(figures.maxReadyCount, tuner->GetReadyCount());
        HostRun poll;
        TakeAll(tuner, form, poll, [&](const DeliveredBlock &block) {
            verifier.Feed(block.data, block.size);
            figures.bytesDelivered += block.size;
            lastData = Clock::now();
            return true;
        });
        figures.blocks += poll.blocks + poll.emptyBlocks;
        if (poll.failedCalls + poll.oversized > 0) {
            fail("GetTsStream failed while streaming");
            break;
        }
        if (poll.emptyBlocks > 0) {
            figures.emptyBlocks += poll.emptyBlocks;  // the server closed: the stream ends here
            break;
        }

        if (elapsed >= nextSample) {
            const std::uint32_t handles = process_figures::HandleCount();
            const std::uint64_t privateBytes = process_figures::PrivateBytes();
            if (!warmedUp) {
                warmedUp = true;
                figures.handlesAfterWarmUp = handles;
                figures.privateAfterWarmUp = privateBytes;
            }
            figures.handlesMax = std::max(figures.handlesMax, handles);
            figures.privateMax = std::max(figures.privateMax, privateBytes);
            nextSample += options.sampleSeconds;
            if (options.report) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "%6.0f s  %8.1f MB  %5.1f Mbit/s  ready max %2lu  handles %u  private %.1f MiB", elapsed,
                              figures.bytesDelivered / 1e6, figures.bytesDelivered * 8 / 1e6 / elapsed,
                              static_cast<unsigned long>(figures.maxReadyCount), handles, privateBytes / 1048576.0);
                options.report(line);
            }
        }
        if (elapsed >= nextPause) {
            // The host is busy elsewhere: the ring fills, the server is held back, nothing is lost.
            // The first pause is the longest there is, so that even a short run has one.
            const DWORD pause =
                figures.pauses == 0 ? options.maxPauseMs : static_cast<DWORD>(uniform(200, options.maxPauseMs));
            Sleep(pause);
            ++figures.pauses;
            figures.longestPauseMs = std::max(figures.longestPauseMs, pause);
            figures.pausedSeconds += pause / 1000.0;
            lastData = Clock::now();
            nextPause = secondsSince(start) + uniform(pauseGapLow, pauseGapHigh);
            continue;
        }
        Sleep(10 + random() % 11);
    }
    // The last bytes are in: wait for the end of the stream, then close as a host does.
    if (figures.emptyBlocks == 0) {
        HostPattern pattern{HostPace::Wait, PullForm::Pointer};
        PullLimits limits;
        limits.seconds = 2;
        limits.keepGoing = [](const HostRun &run) { return run.emptyBlocks == 0; };
        const HostRun end = PullStream(tuner, pattern, limits, [&](const DeliveredBlock &block) {
            verifier.Feed(block.data, block.size);
            figures.bytesDelivered += block.size;
            return true;
        });
        figures.blocks += end.blocks + end.emptyBlocks;
        figures.emptyBlocks += end.emptyBlocks;
    }
    verifier.Finish();
    figures.wallSeconds = secondsSince(start);
    figures.handlesAtEnd = process_figures::HandleCount();
    figures.privateAtEnd = process_figures::PrivateBytes();
    figures.handlesMax = std::max(figures.handlesMax, figures.handlesAtEnd);
    figures.privateMax = std::max(figures.privateMax, figures.privateAtEnd);
    tuner->CloseTuner();
    figures.cpuSeconds = process_figures::CpuSeconds() - cpuBefore;

    for (const auto &record : server.Requests())
        if (record.kind == tuner_server::RequestKind::Stream) figures.bytesSent = record.tsBytesSent;
    figures.packetsVerified = verifier.PacketsVerified();
    figures.verifierFault = verifier.Ok() ? std::string() : verifier.Fault().Describe();

    if (!verifier.Ok()) fail("stream bytes wrong: " + figures.verifierFault);
    if (verifier.FirstPacketIndex() != 0 || verifier.SkippedBytes() != 0)
        fail("the stream did not begin with its first packet");
    if (figures.bytesSent != figures.bytesToSend)
        fail("the emulator sent " + std::to_string(figures.bytesSent) + " of " + std::to_string(figures.bytesToSend));
    if (figures.bytesDelivered != figures.bytesSent)
        fail("delivered " + std::to_string(figures.bytesDelivered) + " of " + std::to_string(figures.bytesSent));
    if (figures.handlesAtEnd > figures.handlesAfterWarmUp + 8)
        fail("handles grew from " + std::to_string(figures.handlesAfterWarmUp) + " to " +
             std::to_string(figures.handlesAtEnd));
    if (figures.privateAtEnd > figures.privateAfterWarmUp + 8 * 1048576) fail("private bytes grew by more than 8 MiB");
    figures.ok = figures.failure.empty();
    return figures;
}

// The figures as the soak prints them.
inline std::string DescribeSoak(const SoakOptions &options, const SoakFigures &f)
{
    char text[2048];
    const double mib = 1048576.0;
    std::snprintf(text, sizeof text,
                  "soak: %s\n"
                  "  stream          %.0f s of %.1f Mbit/s in %zu-byte writes; wall time %.1f s\n"
                  "  bytes           to send %llu, sent %llu, delivered %llu (%llu packets verified in order)\n"
                  "  blocks          %llu, %.0f bytes on average; most waiting at one poll %lu of 86\n"
                  "  host pauses     %d, %.1f s in all, longest %lu ms\n"
                  "  handles         %u after warm-up, %u at most, %u at the end\n"
                  "  private bytes   %.1f MiB after warm-up, %.1f MiB at most, %.1f MiB at the end\n"
                  "  CPU             %.1f s for the process (emulator included), %.2f s per GB delivered\n"
                  "%s%s",
                  f.ok ? "PASS" : "FAIL", options.seconds, options.bitRate / 1e6, options.writeSize, f.wallSeconds,
                  static_cast<unsigned long long>(f.bytesToSend), static_cast<unsigned long long>(f.bytesSent),
                  static_cast<unsigned long long>(f.bytesDelivered), static_cast<unsigned long long>(f.packetsVerified),
                  static_cast<unsigned long long>(f.blocks), f.blocks ? double(f.bytesDelivered) / f.blocks : 0.0,
                  static_cast<unsigned long>(f.maxReadyCount), f.pauses, f.pausedSeconds,
                  static_cast<unsigned long>(f.longestPauseMs), f.handlesAfterWarmUp, f.handlesMax, f.handlesAtEnd,
                  f.privateAfterWarmUp / mib, f.privateMax / mib, f.privateAtEnd / mib, f.cpuSeconds,
                  f.bytesDelivered ? f.cpuSeconds / (f.bytesDelivered / 1e9) : 0.0, f.ok ? "" : "  failure         ",
                  f.ok ? "" : (f.failure + "\n").c_str());
    return text;
}

}  // namespace soak
