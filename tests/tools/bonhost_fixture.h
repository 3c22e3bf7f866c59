// What the bonhost tests share, on Windows and Linux: the emulator and a copy of the built driver
// made for one test, and bonhost's commands run in this process with their output kept.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "picojson.h"
#include "tools/bonhost/commands.h"
#include "tools/installed-driver/installed_driver.h"
#include "tools/platform/tool_socket.h"
#include "tools/tuner-server/tuner_server.h"

namespace bonhost_test {

struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
    std::string lastProgress;
    size_t progressLines = 0;
    picojson::value json;  // stdout parsed, when it was asked for with --json

    const picojson::value &operator[](const char *key) const
    {
        static const picojson::value null;
        if (!json.is<picojson::object>()) return null;
        const auto &o = json.get<picojson::object>();
        const auto it = o.find(key);
        return it == o.end() ? null : it->second;
    }
    std::string ErrorKind() const
    {
        const picojson::value &error = (*this)["error"];
        return error.is<picojson::object>() ? error.get("kind").to_str() : std::string("none");
    }
};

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
        const std::string error = picojson::parse(ran.json, ran.out);
        EXPECT_EQ(error, "") << ran.out;
    }
    return ran;
}

// A path of this system as bonhost takes it.
inline std::string Utf8Path(const std::string &path)
{
    return path;
}
inline std::string Utf8Path(const std::wstring &path)
{
    return WideToUtf8(path);
}

// A loopback TCP port that nothing listens on (bound once and released).
inline uint16_t UnusedLoopbackPort()
{
    const platform::SocketLibrary library;
    platform::Socket s = platform::Socket::Tcp(AF_INET);
    return s.BindLoopback(0) ? s.LocalPort() : 0;
}

// Keys and values of the INI's section GLOBAL.
using Settings = std::map<std::string, std::string>;

// A copy of the built driver in a fresh folder. With no SERVER_HOST/SERVER_PORT among the settings
// it points at 127.0.0.1 and a port where nothing listens, so creation fails fast; without
// settings at all it has no INI.
class DriverCopy {
public:
    explicit DriverCopy(Settings settings)
        : m_installed(NativePathFrom("zuberan-bonhost"), BuiltDriverFileName(), Text(settings))
    {
        EXPECT_TRUE(m_installed.Installed()) << m_installed.Error();
    }
    static DriverCopy WithoutIni() { return DriverCopy(); }

    std::string Library() const { return Utf8Path(m_installed.DllPath()); }
    std::string Folder() const { return Utf8Path(m_installed.Folder()); }
    std::string FileInFolder(const char *name) const { return Folder() + "/" + name; }

private:
    DriverCopy() : m_installed(NativePathFrom("zuberan-bonhost"), BuiltDriverFileName(), std::nullopt) {}
    static std::string Text(Settings settings)
    {
        if (!settings.count("SERVER_HOST")) settings["SERVER_HOST"] = "127.0.0.1";
        if (!settings.count("SERVER_PORT")) settings["SERVER_PORT"] = std::to_string(UnusedLoopbackPort());
        return GlobalSectionText(settings);
    }

    InstalledDriver m_installed;
};

// The emulator with its built-in catalogue at a modest rate (so recordings stay small), and a
// copy of the driver pointed at it.
class BonhostSession {
public:
    explicit BonhostSession(tuner_server::StreamScript script = DefaultScript(), Settings extra = {})
    {
        tuner_server::ServerOptions options;
        options.psiInterval = 100;
        options.stream = script;
        m_started = m_server.Start(options);
        Settings settings{{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(m_server.Port())}};
        for (const auto &entry : extra)
            settings[entry.first] = entry.second;
        m_driver = std::make_unique<DriverCopy>(settings);
    }
    ~BonhostSession()
    {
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
    std::string Dll() const { return m_driver->Library(); }
    std::string FileInFolder(const char *name) const { return m_driver->FileInFolder(name); }

private:
    tuner_server::TunerServer m_server;
    std::unique_ptr<DriverCopy> m_driver;
    bool m_started = false;
};

}  // namespace bonhost_test
