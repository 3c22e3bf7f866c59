/*
 * Brings up an emulator and a driver pointed at it over loopback, then tunes channels. Both ways
 * of starting get the server listening first, because LoadDriver needs its port to fetch the
 * catalogue and to build the driver's keys. Tuning needs the driver created there, and stream
 * requests are built from the catalogue text kept from the start.
 */
#include "bench/stream_rig.h"

#include <picojson.h>

#include "bench/meters.h"
#include "bench/plain_client.h"
#include "tools/host-pull/host_pull.h"

namespace {

// In seconds. The error text in Tune spells the number out, so the two must change together.
constexpr double kFirstBlockTimeout = 10.0;

}  // namespace

std::string PacedStreamOptions(unsigned writeSize, unsigned tuningDelayMs)
{
    return "--rate 40 --write-size " + std::to_string(writeSize) + " --tuning-delay " + std::to_string(tuningDelayMs);
}

bool StreamRig::Start(const std::string &serverOptions, std::string *error, const IniKeys &extraKeys)
{
    return m_server.Start(serverOptions, error) && LoadDriver(error, extraKeys);
}

bool StreamRig::StartInProcess(const tuner_server::StreamScript &script, std::string *error, const IniKeys &extraKeys)
{
    // From here on Port() answers for this server and not for the child process, which LoadDriver
    // relies on.
    m_inProcess = std::make_unique<tuner_server::TunerServer>();
    tuner_server::ServerOptions options;
    options.stream = script;
    if (!m_inProcess->Start(options)) {
        *error = "emulator: " + m_inProcess->LastError();
        return false;
    }
    return LoadDriver(error, extraKeys);
}

bool StreamRig::LoadDriver(std::string *error, const IniKeys &extraKeys)
{
    if (!PlainGet(Port(), "/api/channels", &m_catalogue, error)) {
        *error = "catalogue: " + *error;
        return false;
    }
    if (!m_driver.Load(LoopbackServerKeys(Port(), extraKeys), error)) return false;
    if (!m_driver.Create()) {
        *error = "CreateBonDriver gave no object";
        return false;
    }
    return true;
}

std::string StreamRig::StreamRequest(size_t index) const
{
    picojson::value catalogue;
    picojson::parse(catalogue, m_catalogue);
    // An index past the end, or a catalogue that is not an array, gives an empty request.
    if (!catalogue.is<picojson::array>() || catalogue.get<picojson::array>().size() <= index) return std::string();
    const picojson::value &entry = catalogue.get<picojson::array>()[index];
    return ChannelStreamRequest(entry.get("type").to_str(), entry.get("channel").to_str());
}

bool StreamRig::Tune(DWORD channel, std::string *error, double *secondsToFirstBlock)
{
    const uint64_t start = CounterNow();
    if (!Driver()->SetChannel(0, channel)) {
        *error = "SetChannel(0, " + std::to_string(channel) + ") failed";
        return false;
    }
    bool delivered = false;
    // Refusing the first block with data ends the pull at once; that block is used up. Spin keeps
    // an interval's sleep out of the measured time.
    PullStream(Driver(), {HostPace::Spin, PullForm::Pointer}, kFirstBlockTimeout, [&](const DeliveredBlock &) {
        delivered = true;
        return false;
    });
    if (!delivered) {
        *error = "no block within 10 s of SetChannel";
        return false;
    }
    if (secondsToFirstBlock) *secondsToFirstBlock = SecondsSince(start);
    return true;
}
