/*
 * The public ways to make a driver under test all end in one private constructor, which installs
 * through InstalledDriver and turns a failed installation into an exception. They differ only in
 * the INI text passed on: built from settings with loopback defaults, taken as given, or none.
 */
#include "tests/host/support/driver_under_test.h"

#include <stdexcept>

#include "tools/platform/tool_socket.h"

namespace {

std::string IniTextFor(IniSettings settings)
{
    // Only an absent key gets a default; one present with an empty value stays as the test gave
    // it.
    if (!settings.count("SERVER_HOST")) settings["SERVER_HOST"] = "127.0.0.1";
    if (!settings.count("SERVER_PORT")) settings["SERVER_PORT"] = std::to_string(UnusedLoopbackPort());
    return GlobalSectionText(settings);
}

}  // namespace

unsigned short UnusedLoopbackPort()
{
    const platform::SocketLibrary library;
    platform::Socket listener = platform::Socket::Tcp(AF_INET);
    if (!listener.BindLoopback(0) || !listener.Listen(1)) return 0;
    return listener.LocalPort();
}

NativePath DriverFileNamed(const std::string &baseName)
{
    const NativePath built = BuiltDriverFileName();
    // The substring keeps the dot: "Second" with a built name ending in ".dll" gives "Second.dll".
    return NativePathFrom(baseName) + built.substr(built.rfind('.'));
}

DriverUnderTest::DriverUnderTest(const IniSettings &settings, const NativePath &fileName)
    : DriverUnderTest(fileName, std::optional<std::string>(IniTextFor(settings)))
{
}

DriverUnderTest DriverUnderTest::WithIniText(const std::string &iniText, const NativePath &fileName)
{
    return DriverUnderTest(fileName, std::optional<std::string>(iniText));
}

DriverUnderTest DriverUnderTest::WithoutIni(const NativePath &fileName)
{
    return DriverUnderTest(fileName, std::nullopt);
}

DriverUnderTest::DriverUnderTest(const NativePath &fileName, const std::optional<std::string> &iniText)
    : InstalledDriver(NativePathFrom("zuberan"), fileName, iniText)
{
    if (!Installed()) throw std::runtime_error(Error());
}
