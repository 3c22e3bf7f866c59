// zuberan-soak: a long stream through the driver, used the way a host uses it, against the
// in-process tuner-server emulator. Prints progress every ten seconds and the figures at the end;
// exits 0 when every byte arrived once and in order and handles and private bytes stayed flat.
//
//   zuberan-soak [--seconds 600] [--rate 40000000] [--write-size 1316] [--max-pause-ms 2000] [--seed 1]
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "include/IBonDriver2.h"
#include "tests/soak/soak_run.h"
#include "tools/installed-driver/installed_driver.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

// The settings of the installed copy: the emulator on loopback, channel mode. The emulator closes
// the stream once it has sent everything, and that end is the soak's end: no resume.
std::string IniTextFor(unsigned short port)
{
    return "[GLOBAL]\r\nSERVER_HOST=127.0.0.1\r\nSERVER_PORT=" + std::to_string(port) +
           "\r\nDECODE_B25=1\r\nPRIORITY=0\r\nRECONNECT_LIMIT=0\r\n";
}

bool ParseArguments(int argc, char **argv, soak::SoakOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return false;
        if (arg == "--seconds")
            options.seconds = std::atof(value);
        else if (arg == "--rate")
            options.bitRate = std::strtoull(value, nullptr, 10);
        else if (arg == "--write-size")
            options.writeSize = std::strtoull(value, nullptr, 10);
        else if (arg == "--max-pause-ms")
            options.maxPauseMs = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
        else if (arg == "--seed")
            options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else
            return false;
        ++i;
    }
    return options.seconds > 0 && options.bitRate > 0 && options.writeSize > 0 && options.maxPauseMs >= 200;
}

}  // namespace

int main(int argc, char **argv)
{
    soak::SoakOptions options;
    if (!ParseArguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: zuberan-soak [--seconds 600] [--rate 40000000] [--write-size 1316] "
                             "[--max-pause-ms 2000] [--seed 1]\n");
        return 2;
    }
    options.report = [](const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };

    tuner_server::TunerServer server;
    tuner_server::ServerOptions serverOptions;
    if (!server.Start(serverOptions)) {
        std::fprintf(stderr, "zuberan-soak: the emulator did not start: %s\n", server.LastError().c_str());
        return 1;
    }
    int status = 1;
    {
        InstalledDriver driver(L"zuberan-soak", L"BonDriver_Zuberan.dll", IniTextFor(server.Port()));
        driver.Load();
        IBonDriver2 *tuner = driver.Create();
        if (!tuner) {
            std::fprintf(stderr, "zuberan-soak: the driver did not load or create\n");
        } else {
            std::printf("zuberan-soak: %.0f s at %.1f Mbit/s, pauses up to %lu ms\n", options.seconds,
                        options.bitRate / 1e6, static_cast<unsigned long>(options.maxPauseMs));
            const soak::SoakFigures figures = soak::RunSoak(options, tuner, server);
            std::printf("%s", soak::DescribeSoak(options, figures).c_str());
            status = figures.ok ? 0 : 1;
            tuner->Release();
        }
    }
    server.Stop();
    return status;
}
