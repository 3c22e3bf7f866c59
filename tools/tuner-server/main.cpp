// tuner-server: the emulator as a standalone program, for trying a host or driving demos.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/platform/process_control.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

// Set by the interrupt and end-of-input callbacks and polled by the loop in main, which does the
// actual shutdown.
std::atomic<bool> g_quit{false};
// Among atomics, only lock-free ones may be used in a signal handler; one with a hidden lock could
// deadlock if the signal interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool Quit()
{
    g_quit = true;
    return true;
}

void PrintUsage()
{
    std::fputs("usage: tuner-server [options]\n"
               "  --port N            port to listen on (default 40772; 0 chooses a free one)\n"
               "  --bind ADDR         127.0.0.1 (default), ::1 or both\n"
               "  --catalogue FILE    channel list as JSON (channel or service form); default: built-in\n"
               "  --generate N        a generated catalogue of N services instead\n"
               "  --rate MBIT         stream bit rate in Mbit/s (default 0: as fast as the client reads)\n"
               "  --write-size N      stream bytes per send (default 65536)\n"
               "  --tuning-delay MS   delay before the stream head (default 20)\n"
               "  --psi-interval N    packets from one PAT to the next (default 400)\n"
               "  --http10            answer streams with HTTP/1.0\n"
               "  --chunked           chunked stream answers\n"
               "  --status N          answer every stream request with this status\n"
               "  --close-after N     close each stream after N bytes\n"
               "  --stall-after N     stop sending after N bytes, keep the connection\n"
               "  --die-after N       reset each stream after N bytes\n"
               "  --drip N            send N bytes every 5 ms\n"
               "  --cut-every SEC     close each stream once it has run SEC seconds (a driver may ask again)\n"
               "  --silent-after N    after N bytes of each stream send nothing for --silent-for, then go on\n"
               "  --silent-for MS     length of that silence (default 10000)\n"
               "  --busy-next K       refuse the next K stream requests as busy (503)\n"
               "  --tuners LIST       the tuners, e.g. GR:2,BS/CS:2 (default GR:16,BS/CS:16)\n"
               "  --hold TYPE:PRIO    hold every tuner of TYPE by a user of priority PRIO (a busy server)\n"
               "  --busy-delay MS     answer a stream no tuner can take with 503 after MS (default 0)\n"
               "  --serve-unknown     stream channels that are not in the catalogue\n"
               "  --listen-after MS   refuse connections for the first MS milliseconds\n"
               "  --seconds N         stop after N seconds\n"
               "  --port-file FILE    write the port number to FILE once listening\n"
               "  --ignore-stdin      do not stop at the end of standard input (use when stdin is /dev/null)\n"
               "Stops on Ctrl-C, at the end of standard input, or after --seconds.\n",
               stderr);
}

// The whole text must be a number: "12x" and "" are refused, since `end` must have moved and must
// have reached the terminator. *value is written in either case, so it means something only when
// the result is true.
bool ParseNumber(const char *text, unsigned long long *value)
{
    char *end = nullptr;
    *value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

// Runs in four steps: read the options, start the server and apply busy refusals and holds,
// announce the port, then poll until something asks to stop. A rejected command line exits with 2,
// a server that does not start with 1.
int main(int argc, char **argv)
{
    tuner_server::ServerOptions options;
    options.port = 40772;
    unsigned long long seconds = 0;
    unsigned long long listenAfter = 0;
    bool watchStdin = true;
    std::string portFile;
    // This count and the holds below are not part of ServerOptions; they are gathered here and
    // handed to the server once it has started.
    size_t busyNext = 0;
    std::vector<std::pair<std::string, int>> holds;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Null for the last argument. Options tested with "&& next" then match no branch, so a
        // missing value is reported as an unknown option.
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        // Reads the value after the current option and moves `i` past it. `next` is fixed for one
        // pass of the loop, so a branch may call this only once. A missing or bad number ends the
        // program here, so the branches need no error handling of their own.
        auto number = [&]() {
            if (!next || !ParseNumber(next, &n)) {
                std::fprintf(stderr, "tuner-server: %s needs a number\n", arg.c_str());
                std::exit(2);
            }
            ++i;
            return n;
        };
        if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return 0;
        } else if (arg == "--port") {
            options.port = static_cast<uint16_t>(number());
        } else if (arg == "--bind" && next) {
            const std::string value = argv[++i];
            if (value == "127.0.0.1")
                options.address = tuner_server::ListenAddress::Ipv4Loopback;
            else if (value == "::1")
                options.address = tuner_server::ListenAddress::Ipv6Loopback;
            else if (value == "both")
                options.address = tuner_server::ListenAddress::Both;
            else {
                std::fprintf(stderr, "tuner-server: --bind takes 127.0.0.1, ::1 or both (loopback only)\n");
                return 2;
            }
        } else if (arg == "--catalogue" && next) {
            std::string error;
            auto catalogue = tuner_server::Catalogue::FromFile(argv[++i], &error);
            if (!catalogue) {
                std::fprintf(stderr, "tuner-server: %s\n", error.c_str());
                return 2;
            }
            // Replaces the whole catalogue, as --generate does; when both are given, the later one
            // counts.
            options.catalogue = std::move(*catalogue);
        } else if (arg == "--generate") {
            options.catalogue = tuner_server::Catalogue::Generated(static_cast<size_t>(number()));
        } else if (arg == "--rate" && next) {
            // Fractions are allowed: "2.5" becomes 2,500,000 bits per second.
            options.stream.bitRate = static_cast<uint64_t>(std::strtod(argv[++i], nullptr) * 1e6);
        } else if (arg == "--write-size") {
            options.stream.writeSize = static_cast<size_t>(number());
        } else if (arg == "--tuning-delay") {
            options.stream.tuningDelay = std::chrono::milliseconds(number());
        } else if (arg == "--psi-interval") {
            options.psiInterval = static_cast<uint32_t>(number());
        } else if (arg == "--http10") {
            options.stream.httpVersion = "HTTP/1.0";
        } else if (arg == "--chunked") {
            options.stream.chunked = true;
        } else if (arg == "--status") {
            options.stream.status = static_cast<int>(number());
        } else if (arg == "--close-after") {
            options.stream.closeAfter = number();
        } else if (arg == "--stall-after") {
            options.stream.stallAfter = number();
        } else if (arg == "--die-after") {
            options.stream.dieAfter = number();
        } else if (arg == "--drip") {
            options.stream.dripBytes = static_cast<size_t>(number());
        } else if (arg == "--cut-every") {
            options.stream.cutEvery = std::chrono::seconds(number());
        } else if (arg == "--silent-after") {
            options.stream.silentAfter = number();
            // A silence needs a length, so 10 seconds is filled in only while none is set.
            // "--silent-for 500 --silent-after 1000" thus keeps its 500 ms, and the opposite order
            // gives the same result.
            if (options.stream.silentFor.count() == 0) options.stream.silentFor = std::chrono::seconds(10);
        } else if (arg == "--silent-for") {
            options.stream.silentFor = std::chrono::milliseconds(number());
        } else if (arg == "--busy-next") {
            busyNext = static_cast<size_t>(number());
        } else if (arg == "--tuners" && next) {
            const auto tuners = tuner_server::ParseTunerSetups(argv[++i]);
            if (!tuners) {
                std::fprintf(stderr, "tuner-server: --tuners takes TYPE[/TYPE...]:COUNT,... such as GR:2,BS/CS:2\n");
                return 2;
            }
            // The parsed list takes the place of the default tuners and is not added to them.
            options.tuners = *tuners;
        } else if (arg == "--hold" && next) {
            const std::string value = argv[++i];
            const size_t colon = value.find(':');
            unsigned long long priority = 0;
            // The sign is taken off here and put back below, so ParseNumber sees digits only. For
            // "GR:-5" the colon is at 2, the "-" at 3 and the number starts at 4, giving priority
            // -5. For "GR:" the position equals the length, which compare accepts, and the empty
            // number is then refused.
            const bool negative = colon != std::string::npos && value.compare(colon + 1, 1, "-") == 0;
            // The test for a missing colon has to come first, because the pointer arithmetic after
            // it uses the colon's position.
            if (colon == std::string::npos || colon == 0 ||
                !ParseNumber(value.c_str() + colon + 1 + (negative ? 1 : 0), &priority)) {
                std::fprintf(stderr, "tuner-server: --hold takes TYPE:PRIORITY such as GR:5\n");
                return 2;
            }
            holds.emplace_back(value.substr(0, colon),
                               negative ? -static_cast<int>(priority) : static_cast<int>(priority));
        } else if (arg == "--busy-delay") {
            options.busyDelay = std::chrono::milliseconds(number());
        } else if (arg == "--serve-unknown") {
            options.stream.serveUnknownChannels = true;
        } else if (arg == "--listen-after") {
            listenAfter = number();
        } else if (arg == "--seconds") {
            seconds = number();
        } else if (arg == "--port-file" && next) {
            portFile = argv[++i];
        } else if (arg == "--ignore-stdin") {
            watchStdin = false;
        } else {
            std::fprintf(stderr, "tuner-server: unknown option %s\n", arg.c_str());
            PrintUsage();
            return 2;
        }
    }
    // With a delay the server starts with listening off, and the loop below turns it on when the
    // time has come.
    options.listening = listenAfter == 0;

    tuner_server::TunerServer server;
    if (!server.Start(options)) {
        std::fprintf(stderr, "tuner-server: %s\n", server.LastError().c_str());
        return 1;
    }
    // Refusals and holds are set before the port is announced on standard output or in the port
    // file, so a script that waits for either finds them in place.
    server.RefuseNextStreams(busyNext);
    for (const auto &hold : holds)
        server.HoldTuners(hold.first, hold.second);
    const char *where = options.address == tuner_server::ListenAddress::Ipv4Loopback   ? "127.0.0.1"
                        : options.address == tuner_server::ListenAddress::Ipv6Loopback ? "::1"
                                                                                       : "127.0.0.1 and ::1";
    // Prints the server's port and not options.port, which may be 0 when the system was to choose
    // one.
    std::printf("tuner-server listening on port %u (%s), %zu services\n", server.Port(), where,
                options.catalogue.ServiceCount());
    // Standard output is usually fully buffered when it is a pipe, so a waiting parent process
    // would not see the line without this.
    std::fflush(stdout);
    // The temporary stream is closed at the end of this statement, so the number is written out
    // before the wait begins.
    if (!portFile.empty()) std::ofstream(portFile) << server.Port() << "\n";

    platform::OnInterrupt(Quit);
    // The lambda drops the bool that Quit returns. Input that is already at its end, such as
    // /dev/null, stops the program right away, which is what --ignore-stdin prevents.
    if (watchStdin) platform::OnEndOfInput([] { Quit(); });

    // Both --listen-after and --seconds count from here, not from the start of the process.
    const auto started = std::chrono::steady_clock::now();
    bool listening = options.listening;
    // The flag and the times are looked at about every 20 ms, so "--listen-after 5" takes effect
    // at the first look, after some 20 ms.
    while (!g_quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (!listening && elapsed >= std::chrono::milliseconds(listenAfter)) {
            // `listening` keeps this from running again after it has succeeded. A failure leaves
            // the loop, and the server is still stopped and the totals printed.
            listening = server.SetListening(true);
            if (!listening) {
                std::fprintf(stderr, "tuner-server: %s\n", server.LastError().c_str());
                break;
            }
            std::fprintf(stderr, "tuner-server: accepting connections now\n");
        }
        // 0 means no limit. If this time is up before --listen-after, the run ends without ever
        // accepting a connection.
        if (seconds > 0 && elapsed >= std::chrono::seconds(seconds)) break;
    }
    server.Stop();
    // Read after Stop, so the totals describe the finished run and not one still under way.
    const tuner_server::ServerCounters counters = server.Counters();
    // Goes to standard error like the other messages, which leaves the listening line alone on
    // standard output. The casts make the arguments fit %llu whatever integer type the counters
    // have.
    std::fprintf(stderr, "tuner-server: %llu connections, %llu streams, %llu stream bytes sent\n",
                 static_cast<unsigned long long>(counters.connectionsAccepted),
                 static_cast<unsigned long long>(counters.streamsStarted),
                 static_cast<unsigned long long>(counters.tsBytesSent));
    return 0;
}
