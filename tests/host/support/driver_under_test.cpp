#include "tests/host/support/driver_under_test.h"

#include "tests/host/support/loopback_socket.h"

#include <winsock2.h>

#include <stdexcept>

namespace {

std::string IniTextFor(IniSettings settings)
{
    if (!settings.count("SERVER_HOST")) settings["SERVER_HOST"] = "127.0.0.1";
    if (!settings.count("SERVER_PORT")) settings["SERVER_PORT"] = std::to_string(UnusedLoopbackPort());
    return GlobalSectionText(settings);
}

}  // namespace

unsigned short UnusedLoopbackPort()
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    unsigned short port = 0;
    SOCKET s = ListenOnLoopback(0, 1, &port);
    closesocket(s);
    WSACleanup();
    return port;
}

DriverUnderTest::DriverUnderTest(const IniSettings &settings, const std::wstring &fileName)
    : DriverUnderTest(fileName, std::optional<std::string>(IniTextFor(settings)))
{
}

DriverUnderTest DriverUnderTest::WithIniText(const std::string &iniText, const std::wstring &fileName)
{
    return DriverUnderTest(fileName, std::optional<std::string>(iniText));
}

DriverUnderTest DriverUnderTest::WithoutIni(const std::wstring &fileName)
{
    return DriverUnderTest(fileName, std::nullopt);
}

DriverUnderTest::DriverUnderTest(const std::wstring &fileName, const std::optional<std::string> &iniText)
    : InstalledDriver(L"zuberan", fileName, iniText)
{
    if (!Installed()) throw std::runtime_error(Error());
}
