// zuberan-resume-soak: a long stream through the driver that the emulator cuts every 30 s, holds
// silent once with the connection open, and drops once by a restart that refuses connections for
// a while. The host waits and takes blocks as hosts do. At the end: a seam for every cut, every
// whole packet each connection sent delivered once and in order up to its seam, the process idle
// while the stream is silent or lost, and the handle count flat.
//
//   zuberan-resume-soak [--seconds 600] [--rate 40000000] [--cut-every 30] [--silent-at 200]
//                       [--silent-for 8] [--restart-at 400] [--down 10]
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/process_figures.h"
#include "tools/bonhost/stream_seams.h"
#include "tools/bonhost/driver_messages.h"
#include "tools/host-pull/host_pull.h"
#include "tools/installed-driver/installed_driver.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every time is in seconds. silentAt and restartAt count from the start of the stream, while
// silentFor and down are lengths.
struct Options {
    double seconds = 600;
    std::uint64_t bitRate = 40'000'000;
    double cutEvery = 30;
    double silentAt = 200;  // about when the silent connection goes quiet
    double silentFor = 8;
    double restartAt = 400;
    double down = 10;
};

// Reads name and value pairs. An unknown name ends it with false, and a value that is not a number
// becomes 0 through atof, so "--seconds abc" is refused by the range check at the end.
bool ParseArguments(int argc, char **argv, Options &o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (arg == "--seconds")
            o.seconds = value;
        else if (arg == "--rate")
            o.bitRate = static_cast<std::uint64_t>(value);
        else if (arg == "--cut-every")
            o.cutEvery = value;
        else if (arg == "--silent-at")
            o.silentAt = value;
        else if (arg == "--silent-for")
            o.silentFor = value;
        else if (arg == "--restart-at")
            o.restartAt = value;
        else if (arg == "--down")
            o.down = value;
        else
            return false;
    }
    // An odd argc means the program name plus whole pairs. The loop stops before a lone last
    // argument, so this test is what refuses it. The silent spell must come before the restart.
    return argc % 2 == 1 && o.seconds > 0 && o.cutEvery >= 5 && o.silentAt < o.restartAt;
}

std::chrono::milliseconds Ms(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// One connection's bytes as the host got them, checked against what that connection sent.
struct Piece {
    // Held by pointer, so growing the vector of pieces moves the pointer and leaves the verifier
    // where it is.
    std::unique_ptr<ts::TsStreamVerifier> verifier;
    std::uint64_t bytes = 0;
};

// CPU seconds per second over a quiet window of the run.
struct QuietWindow {
    const char *what;
    double from = 0, to = 0;  // seconds into the run
    // -1 means not measured yet. A window the run never reached, or never got to the end of, keeps
    // cpu at -1, and PerSecond then answers -1 too.
    double cpuAtStart = -1, cpu = -1;
    double PerSecond() const { return cpu < 0 ? -1 : cpu / (to - from); }
};

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseArguments(argc, argv, o)) {
        std::fprintf(stderr, "usage: zuberan-resume-soak [--seconds 600] [--rate 40000000] [--cut-every 30] "
                             "[--silent-at 200] [--silent-for 8] [--restart-at 400] [--down 10]\n");
        return 2;
    }
    // Unbuffered, so progress lines show at once even when the output goes to a file or pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);

    tuner_server::TunerServer server;
    tuner_server::ServerOptions serverOptions;
    serverOptions.stream.bitRate = o.bitRate;
    serverOptions.stream.writeSize = 1316;
    serverOptions.stream.cutEvery = Ms(o.cutEvery);
    if (!server.Start(serverOptions)) {
        std::fprintf(stderr, "zuberan-resume-soak: the emulator did not start: %s\n", server.LastError().c_str());
        return 1;
    }
    // The connection that is streaming at silentAt goes quiet there, for silentFor.
    const auto silentConnection = static_cast<std::size_t>(o.silentAt / o.cutEvery);
    // The division above drops the fraction: by default 200 / 30 gives 6, so connections 0 to 5
    // get the ordinary script and index 6 gets the silent one.
    for (std::size_t i = 0; i < silentConnection; ++i)
        server.QueueStreamScript(serverOptions.stream);
    tuner_server::StreamScript silent = serverOptions.stream;
    // The seconds into its own connection at which the silence begins, turned into bytes at the
    // bit rate. By default 200 - 6 * 30 = 20 s, and 20 * 40,000,000 / 8 = 100,000,000 bytes.
    const double silentInto = o.silentAt - static_cast<double>(silentConnection) * o.cutEvery;
    silent.silentAfter = static_cast<std::uint64_t>(silentInto * static_cast<double>(o.bitRate) / 8);
    silent.silentFor = Ms(o.silentFor);
    server.QueueStreamScript(silent);

    bonhost::SeamLog seams;
    bonhost::DriverMessages messages(nullptr);
    // messages keeps writing to seams through this pointer, so the log has to outlive the
    // following; it is detached after the driver's block below has ended.
    messages.FollowSeams(&seams);
    const std::string ini = "[GLOBAL]\r\nSERVER_HOST=127.0.0.1\r\nSERVER_PORT=" + std::to_string(server.Port()) +
                            "\r\nDECODE_B25=1\r\nPRIORITY=0\r\n";
    int status = 1;
    std::string failure;
    // The first fault becomes the result, and later ones are only printed. The run goes on after a
    // fault, so one run can show several.
    const auto fail = [&](const std::string &why) {
        if (failure.empty()) failure = why;
        std::printf("FAULT: %s\n", why.c_str());
    };
    {
        // The driver lives in a block of its own, so it is gone before the seam log is detached
        // and the server stopped.
        InstalledDriver driver(L"zuberan-resume-soak", L"BonDriver_Zuberan.dll", ini);
        driver.Load();
        IBonDriver2 *tuner = driver.Create();
        if (!tuner || !tuner->SetChannel(0, 0)) {
            std::fprintf(stderr, "zuberan-resume-soak: the driver did not load, create or tune\n");
            return 1;
        }
        const ts::TsStreamConfig config = *server.StreamConfigFor("GR", "27");
        std::printf("zuberan-resume-soak: %.0f s at %.1f Mbit/s, a cut every %.0f s, silent at %.0f s for %.0f s, "
                    "a restart at %.0f s down for %.0f s\n",
                    o.seconds, o.bitRate / 1e6, o.cutEvery, o.silentAt, o.silentFor, o.restartAt, o.down);

        // One piece exists from the start, because the first connection has no seam before it.
        // From here on there is one piece more than there are seams applied.
        std::vector<Piece> pieces(1);
        pieces[0].verifier = std::make_unique<ts::TsStreamVerifier>(config);
        std::uint64_t delivered = 0;
        std::size_t seamsApplied = 0;
        const auto start = Clock::now();
        const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        // The margins keep the changes at either end out of the measurement: by default the
        // windows are 201 to 204.5 s and 401.5 to 409.5 s.
        QuietWindow windows[] = {
            {"silent spell", o.silentAt + 1, o.silentAt + 4.5},  // the stall time-out is 5 s
            {"outage of the restart", o.restartAt + 1.5, o.restartAt + o.down - 0.5},
        };
        std::thread restart;
        bool restarted = false;
        std::size_t restartConnection = 0;  // the one streaming when the server restarts
        std::uint32_t handlesAfterWarmUp = 0, handlesMax = 0;
        double nextSample = 10;
        const double cpuBefore = process_figures::CpuSeconds();
        std::uint64_t waits = 0, noStream = 0;

        while (elapsed() < o.seconds) {
            const double now = elapsed();
            for (QuietWindow &w : windows) {
                // Each end is sampled on the first pass at or after its time. Both samples are
                // taken once only, as the -1 marks are overwritten.
                if (w.cpuAtStart < 0 && now >= w.from) w.cpuAtStart = process_figures::CpuSeconds();
                if (w.cpuAtStart >= 0 && w.cpu < 0 && now >= w.to) w.cpu = process_figures::CpuSeconds() - w.cpuAtStart;
            }
            if (!restarted && now >= o.restartAt) {
                restarted = true;
                // Counts the stream requests so far, then takes one off to get an index: 14
                // requests make it 13. This is done before the restart thread starts, so
                // connections made after the restart cannot be counted.
                for (const auto &record : server.Requests())
                    restartConnection += record.kind == tuner_server::RequestKind::Stream ? 1 : 0;
                --restartConnection;
                // On its own thread, so the host loop goes on waiting and sampling through the
                // outage.
                restart = std::thread([&] { server.Restart(Ms(o.down)); });
            }
            if (now >= nextSample) {
                const std::uint32_t handles = process_figures::HandleCount();
                // The first sample, at about 10 s, is the baseline for the growth check at the
                // end.
                if (handlesAfterWarmUp == 0) handlesAfterWarmUp = handles;
                handlesMax = std::max(handlesMax, handles);
                nextSample += 10;
                std::printf("%6.0f s  %9.1f MB  %zu seams  handles %u\n", now, delivered / 1e6, seamsApplied, handles);
            }
            ++waits;
            const DWORD answer = tuner->WaitTsStream(100);
            if (answer == WAIT_ABANDONED) ++noStream;
            // A time-out is normal while the stream is silent or lost. The next pass still handles
            // the windows, the restart and the handle samples.
            if (answer != WAIT_OBJECT_0) continue;
            HostRun poll;
            TakeAll(tuner, waits % 7 ? PullForm::Pointer : PullForm::Copy, poll, [&](const DeliveredBlock &block) {
                // Fetched again for every block, since seams can be added while blocks are being
                // taken.
                const std::vector<bonhost::StreamSeam> known = seams.Seams();
                const std::uint8_t *data = block.data;
                std::uint64_t size = block.size;
                // Seam offsets count bytes of the whole delivered stream. With 1880 delivered, a
                // block of 1880 and a seam at 2256, the first 376 bytes go to the old piece and
                // 1504 to a new one. A seam exactly at the block's end waits for the next block,
                // and one block may hold several seams.
                while (seamsApplied < known.size() && known[seamsApplied].offset < delivered + size) {
                    // The min keeps the unsigned subtraction from wrapping: a seam at or behind
                    // the delivered count gives 0, and the new piece begins with the block's next
                    // byte.
                    const std::uint64_t at =
                        known[seamsApplied].offset - std::min(known[seamsApplied].offset, delivered);
                    pieces.back().verifier->Feed(data, static_cast<std::size_t>(at));
                    pieces.back().bytes += at;
                    data += at;
                    size -= at;
                    delivered += at;
                    pieces.emplace_back();
                    pieces.back().verifier = std::make_unique<ts::TsStreamVerifier>(config);
                    ++seamsApplied;
                }
                pieces.back().verifier->Feed(data, static_cast<std::size_t>(size));
                pieces.back().bytes += size;
                delivered += size;
                return true;
            });
            if (poll.failedCalls + poll.oversized) fail("GetTsStream failed while streaming");
        }
        // Taken before CloseTuner, so the count compares with the warm-up sample, which was also
        // taken with the tuner open.
        const std::uint32_t handlesAtEnd = process_figures::HandleCount();
        handlesMax = std::max(handlesMax, handlesAtEnd);
        tuner->CloseTuner();
        const double cpu = process_figures::CpuSeconds() - cpuBefore;
        // The thread uses server and o by reference, so it must end before they go. It is not
        // joinable if the run ended before the restart was due.
        if (restart.joinable()) restart.join();
        const double wall = elapsed();

        // Stream requests in the order the server lists them, so streams[i] is compared with
        // pieces[i].
        std::vector<tuner_server::RequestRecord> streams;
        for (const auto &record : server.Requests())
            if (record.kind == tuner_server::RequestKind::Stream) streams.push_back(record);
        const std::vector<bonhost::StreamSeam> all = seams.Seams();
        std::uint64_t outageMs = 0, longestMs = 0, sent = 0;
        for (const auto &seam : all) {
            outageMs += seam.outageMs;
            longestMs = std::max(longestMs, seam.outageMs);
        }
        for (const auto &record : streams)
            sent += record.tsBytesSent;

        // A seam for every cut: every connection but the last ended under the stream.
        if (all.size() + 1 != streams.size() || pieces.size() != streams.size())
            fail(std::to_string(streams.size()) + " connections, " + std::to_string(all.size()) + " seams");
        for (std::size_t i = 0; i < pieces.size() && i < streams.size(); ++i) {
            const bool last = i + 1 == pieces.size();
            // The last connection was still open when the host stopped, so its piece may end
            // anywhere: it is neither finished nor held to a byte count.
            if (!last) pieces[i].verifier->Finish();
            const ts::TsStreamVerifier &v = *pieces[i].verifier;
            const std::string which = "connection " + std::to_string(i + 1);
            if (!v.Ok()) fail(which + ": " + v.Fault().Describe());
            // A connection that delivered nothing has no first packet to check.
            if (pieces[i].bytes > 0 && (v.FirstPacketIndex() != 0 || v.SkippedBytes() != 0))
                fail(which + " did not begin with its first packet");
            if (last) continue;
            if (pieces[i].bytes % 188 != 0) fail(which + " ended inside a packet");
            // Up to its seam, every whole packet the connection sent; the silent one's bytes
            // after the silence went to a connection the driver had given up.
            const std::uint64_t sentBefore = i == silentConnection ? *silent.silentAfter : streams[i].tsBytesSent;
            // Rounded down to whole packets: the silent connection's default 100,000,000 bytes
            // make 531,914 packets, or 99,999,832 bytes.
            const std::uint64_t whole = sentBefore / 188 * 188;
            const bool exact = i != restartConnection;  // the restart closes abortively
            // The restarted connection may deliver less than was sent, but never more; the others
            // must match to the byte.
            if (exact ? pieces[i].bytes != whole : pieces[i].bytes > whole)
                fail(which + ": delivered " + std::to_string(pieces[i].bytes) + " of " + std::to_string(whole));
        }
        if (noStream > 0) fail("WaitTsStream answered 128 " + std::to_string(noStream) + " times");
        // Eight handles of slack: from 120, an end count of 128 passes and 129 fails.
        if (handlesAtEnd > handlesAfterWarmUp + 8)
            fail("handles grew from " + std::to_string(handlesAfterWarmUp) + " to " + std::to_string(handlesAtEnd));
        for (const QuietWindow &w : windows) {
            if (w.PerSecond() < 0) continue;  // the run was too short for it
            // The figure covers the whole process, emulator included. Over the 3.5 s silent
            // window, 2% allows 0.07 s of CPU time.
            if (w.PerSecond() > 0.02) fail(std::string("CPU during the ") + w.what + " above 2% of a core");
        }

        std::printf("\nzuberan-resume-soak figures\n");
        std::printf("  wall time            %.1f s\n", wall);
        std::printf("  stream connections   %zu (a cut every %.0f s, one silent spell, one restart)\n", streams.size(),
                    o.cutEvery);
        std::printf("  seams                %zu, outage %.3f s in all, longest %.3f s\n", all.size(), outageMs / 1000.0,
                    longestMs / 1000.0);
        std::printf("  bytes                %llu sent, %llu delivered, %llu packets verified\n",
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(delivered), [&] {
                        unsigned long long packets = 0;
                        for (const Piece &p : pieces)
                            packets += p.verifier->PacketsVerified();
                        return packets;
                    }());
        // A window that was not measured prints as -1.
        for (const QuietWindow &w : windows)
            std::printf("  CPU, %-21s %.4f s per s\n", w.what, w.PerSecond());
        std::printf("  CPU in all           %.1f s (%.1f%% of a core)\n", cpu, 100 * cpu / wall);
        std::printf("  handles              %u after warm-up, %u at most, %u at the end\n", handlesAfterWarmUp,
                    handlesMax, handlesAtEnd);
        std::printf("  result               %s\n", failure.empty() ? "ok" : failure.c_str());
        status = failure.empty() ? 0 : 1;
        tuner->Release();
    }
    messages.FollowSeams(nullptr);
    server.Stop();
    return status;
}
