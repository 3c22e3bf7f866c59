// What every stream benchmark starts from: the emulator in its own process with the options of
// the benchmark, the driver loaded and created against it, and the channel that SetChannel(0, 0)
// selects, so that the plain loop can ask the same server for the same stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/driver_instance.h"
#include "bench/server_process.h"
#include "tools/tuner-server/tuner_server.h"

class StreamRig {
public:
    // Starts "tuner-server <serverOptions>", reads its catalogue, loads and creates the driver
    // (channel mode). `error` says what failed.
    bool Start(const std::string &serverOptions, std::string *error, const IniKeys &extraKeys = {});
    // The same with the emulator inside this process, for the scripts its command line lacks.
    // Its sending then counts in this process's CPU: not for CPU figures.
    bool StartInProcess(const tuner_server::StreamScript &script, std::string *error, const IniKeys &extraKeys = {});

    IBonDriver2 *Driver() const { return m_driver.Driver(); }
    DriverInstance &Instance() { return m_driver; }
    uint16_t Port() const { return m_inProcess ? m_inProcess->Port() : m_server.Port(); }
    // The emulator of StartInProcess, to script it further; null for the child process.
    tuner_server::TunerServer *InProcessServer() const { return m_inProcess.get(); }

    // The stream request of catalogue entry `index` (channel mode), as the driver sends it.
    std::string StreamRequest(size_t index = 0) const;

    // SetChannel(0, channel), then waits for the first block with data; false when either fails.
    // `secondsToFirstBlock` is measured from the call of SetChannel.
    bool Tune(DWORD channel, std::string *error, double *secondsToFirstBlock = nullptr);

private:
    bool LoadDriver(std::string *error, const IniKeys &extraKeys = {});

    ServerProcess m_server;
    std::unique_ptr<tuner_server::TunerServer> m_inProcess;
    DriverInstance m_driver;
    std::string m_catalogue;
};

// 40 Mbit/s in writes of `writeSize` bytes, the head after `tuningDelayMs`.
std::string PacedStreamOptions(unsigned writeSize, unsigned tuningDelayMs = 20);
