// What the bonhost host tests share: an emulator and a driver copy made for one test, and
// bonhost's commands run in this process with their output kept.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "picojson.h"
#include "tests/host/support/driver_under_test.h"
#include "tools/bonhost/commands.h"
#include "tools/bonhost/win32/win32_text.h"
#include "tools/tuner-server/tuner_server.h"

namespace bonhost_test {

struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
    std::string lastProgress;
    size_t progressLines = 0;
    picojson::value json;  // stdout parsed, when it was asked for with --json

    // A missing key, or output that is no object, gives a shared null instead of an error, so a
    // test can look up a key without checking first. The reference may point into json and must
    // not outlive this Ran.
    const picojson::value &operator[](const char *key) const
    {
        static const picojson::value null;
        if (!json.is<picojson::object>()) return null;
        const auto &o = json.get<picojson::object>();
        const auto it = o.find(key);
        return it == o.end() ? null : it->second;
    }
    // Gives "none" when the output has no error object. An error object without a kind gives
    // "null", the text picojson makes of a null.
    std::string ErrorKind() const
    {
        const picojson::value &error = (*this)["error"];
        return error.is<picojson::object>() ? error.get("kind").to_str() : std::string("none");
    }
};

// Calls can be nested: a missing level gives null, and looking up a key in null gives null again.
// The result may point into v, which must outlive it.
inline const picojson::value &Member(const picojson::value &v, const char *key)
{
    static const picojson::value null;
    if (!v.is<picojson::object>()) return null;
    const auto &o = v.get<picojson::object>();
    const auto it = o.find(key);
    return it == o.end() ? null : it->second;
}

inline Ran RunBonhost(const std::vector<std::string> &args, const std::atomic<bool> *stop = nullptr,
                      bool showsProgress = false)
{
    bonhost::StringOutput output(showsProgress);
    Ran ran;
    ran.exit = bonhost::RunBonhost(args, output, stop);
    ran.out = output.OutText();
    ran.err = output.ErrText();
    ran.lastProgress = output.LastProgress();
    ran.progressLines = output.ProgressCount();
    for (const std::string &arg : args) {
        if (arg != "--json") continue;
        // A parse error is recorded as a test failure, but the Ran is still returned and the test
        // goes on with its own checks.
        const std::string error = picojson::parse(ran.json, ran.out);
        EXPECT_EQ(error, "") << ran.out;
    }
    return ran;
}

// The emulator with its built-in catalogue at a modest rate (so recordings stay small), and a
// copy of the driver pointed at it.
class BonhostSession {
public:
    explicit BonhostSession(tuner_server::StreamScript script = DefaultScript(), IniSettings extra = {})
    {
        tuner_server::ServerOptions options;
        options.psiInterval = 100;
        options.stream = script;
        // The server starts before the settings are made because they need its port. A failed
        // start shows only in Started(), so a test checks that first.
        m_started = m_server.Start(options);
        IniSettings ini{{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(m_server.Port())}};
        // Applied last, so an entry in extra replaces the default of the same key, the server's
        // address included.
        for (const auto &entry : extra)
            ini[entry.first] = entry.second;
        m_driver = std::make_unique<DriverUnderTest>(ini);
    }
    ~BonhostSession()
    {
        // The driver goes while its server still runs. Left to the members' own destruction, it
        // would go only after Stop().
        m_driver.reset();
        m_server.Stop();
    }

    static tuner_server::StreamScript DefaultScript()
    {
        tuner_server::StreamScript script;
        script.bitRate = 8'000'000;
        return script;
    }

    bool Started() const { return m_started; }
    tuner_server::TunerServer &Server() { return m_server; }
    std::string Dll() const { return bonhost::WideToUtf8(m_driver->DllPath()); }
    std::string FileInFolder(const char *name) const { return bonhost::WideToUtf8(m_driver->Folder()) + "\\" + name; }

private:
    tuner_server::TunerServer m_server;
    std::unique_ptr<DriverUnderTest> m_driver;
    bool m_started = false;
};

}  // namespace bonhost_test
