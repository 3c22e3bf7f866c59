// A plain BonDriver shared library for bonhost's tests on Linux, a driver of no kind of ours:
// the channels of the emulator's /api/channels (one tuning space per type), SetChannel streams a
// channel from it, GetTsStream hands out what has arrived, messages go to standard error. The
// emulator's port comes from SERVER_PORT in the INI beside the library; without the INI there is
// no driver. Built three ways: a driver, a library whose object is no IBonDriver2
// (STAND_IN_NOT_IBONDRIVER2) and one without CreateBonDriver (STAND_IN_NO_ENTRY).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "include/IBonDriver2.h"
#include "picojson.h"

namespace {

// What WaitTsStream answers: kWaitObject0 when there are bytes to fetch, kWaitTimeout when none
// came in time, kWaitAbandoned when no stream is open.
constexpr DWORD kWaitObject0 = 0, kWaitAbandoned = 128, kWaitTimeout = 258;
constexpr size_t kBlockBytes = 48128;

void Say(const std::string &text)
{
    std::fprintf(stderr, "StandIn: %s\n", text.c_str());
}

// SERVER_PORT from the INI beside this library; 0 without one.
[[maybe_unused]] int ServerPort()
{
    // dladdr names the file this very function was loaded from, so the INI is looked for beside
    // the library and not in the host's working folder.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ServerPort), &info) || !info.dli_fname) return 0;
    std::string path = info.dli_fname;
    // Only the last extension is swapped: BonDriver_StandIn.so leads to BonDriver_StandIn.ini.
    path = path.substr(0, path.rfind('.')) + ".ini";
    std::ifstream ini(path);
    for (std::string line; std::getline(ini, line);) {
        // The key has to start its line, and the 12 skips the length of "SERVER_PORT=". Section
        // lines such as [GLOBAL] match nothing and are passed over.
        if (line.rfind("SERVER_PORT=", 0) == 0) return std::atoi(line.c_str() + 12);
    }
    return 0;
}

// A connected loopback socket that the caller has to close, or -1. The five-second receive limit
// stays on the socket, so a blocking read in Ask or LoadChannels ends even when the emulator falls
// silent.
int Connect(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval fiveSeconds{5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &fiveSeconds, sizeof fiveSeconds);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return s;
    close(s);
    return -1;
}

// Sends the request and reads up to the end of the answer head; what followed goes to `rest`.
// The status, or 0 when no head came.
int Ask(int s, const std::string &request, std::string *rest)
{
    // MSG_NOSIGNAL turns a connection closed by the other side into an error; a SIGPIPE would end
    // the host process that loaded this library.
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string bytes;
    char buffer[4096];
    size_t end;
    // The head may arrive in pieces, even split inside the blank line, so all bytes so far are
    // searched again after each read.
    while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    *rest = bytes.substr(end + 4);
    // In "HTTP/1.1 200 OK" the status starts at offset 9, and atoi stops at the space after it.
    return bytes.size() > 12 ? std::atoi(bytes.c_str() + 9) : 0;
}

// The type and id stay UTF-8 because they go into the request path; the name is UTF-16 because
// EnumChannelName hands out a pointer to it.
struct Channel {
    std::string type, id;
    std::u16string name;
};
struct Space {
    std::u16string name;
    std::vector<Channel> channels;
};

// The constructor fetches the channel list once, and SetChannel(space, channel) opens the one
// stream that the wait, count and fetch methods work on. m_socket tells them whether there is a
// stream; m_rest holds bytes that were read with the answer head and must go out before anything
// from the socket.
class StandInDriver final : public IBonDriver2 {
public:
    explicit StandInDriver(int port) : m_port(port) { LoadChannels(); }

    // Opens nothing: the list was already fetched in the constructor, and an empty one means that
    // fetching it failed or gave no channels.
    BOOL OpenTuner() override { return m_spaces.empty() ? FALSE : TRUE; }
    void CloseTuner() override { EndStream(); }
    BOOL SetChannel(BYTE) override { return FALSE; }
    float GetSignalLevel() override { return m_socket >= 0 ? 12.5f : 0.0f; }
    DWORD WaitTsStream(DWORD timeout) override
    {
        if (m_socket < 0) return kWaitAbandoned;
        // Bytes held in m_rest have left the socket, so poll would not report them and the host
        // would wait although data is there.
        if (!m_rest.empty()) return kWaitObject0;
        pollfd entry{m_socket, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(timeout)) > 0 ? kWaitObject0 : kWaitTimeout;
    }
    DWORD GetReadyCount() override
    {
        int waiting = 0;
        // Answers 1 or 0, not a number of blocks: 1 when m_rest or the socket holds at least one
        // byte.
        return m_socket >= 0 && (!m_rest.empty() || (ioctl(m_socket, FIONREAD, &waiting) == 0 && waiting > 0)) ? 1 : 0;
    }
    BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) override
    {
        BYTE *block = nullptr;
        // The pointer form does the work and always sets the size; with no data the block stays
        // null and nothing is copied.
        GetTsStream(&block, pdwSize, pdwRemain);
        if (block) std::copy(block, block + *pdwSize, pDst);
        return TRUE;
    }
    BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) override
    {
        *ppDst = nullptr;
        *pdwSize = 0;
        *pdwRemain = 0;
        // Having no data still counts as success: the host sees a null block of size 0.
        if (m_socket < 0) return TRUE;
        if (!m_rest.empty()) {
            // The bytes move to m_block because the host gets a pointer, which holds until the
            // next GetTsStream call refills the buffer.
            m_block.assign(m_rest.begin(), m_rest.end());
            m_rest.clear();
        } else {
            m_block.resize(kBlockBytes);
            // MSG_DONTWAIT keeps the fetch from blocking for the socket's five seconds; waiting is
            // left to WaitTsStream.
            const ssize_t n = recv(m_socket, m_block.data(), m_block.size(), MSG_DONTWAIT);
            if (n <= 0) return TRUE;  // nothing yet, or the end
            m_block.resize(static_cast<size_t>(n));
        }
        *ppDst = m_block.data();
        *pdwSize = static_cast<DWORD>(m_block.size());
        *pdwRemain = GetReadyCount();
        return TRUE;
    }
    void PurgeTsStream() override {}
    void Release() override;

    LPCWSTR GetTunerName() override { return u"StandIn"; }
    BOOL IsTunerOpening() override { return FALSE; }
    LPCWSTR EnumTuningSpace(DWORD space) override
    {
        return space < m_spaces.size() ? m_spaces[space].name.c_str() : nullptr;
    }
    LPCWSTR EnumChannelName(DWORD space, DWORD channel) override
    {
        if (space >= m_spaces.size() || channel >= m_spaces[space].channels.size()) return nullptr;
        return m_spaces[space].channels[channel].name.c_str();
    }
    BOOL SetChannel(DWORD space, DWORD channel) override
    {
        // The old stream ends before the new choice is checked, so a refused SetChannel leaves no
        // stream open.
        EndStream();
        // The name lookup doubles as the range check for both indexes used below.
        if (!EnumChannelName(space, channel)) return FALSE;
        const Channel &c = m_spaces[space].channels[channel];
        const std::string path = "/api/channels/" + c.type + "/" + c.id + "/stream?decode=1";
        m_socket = Connect(m_port);
        // HTTP/1.0 knows no chunked coding, so what follows the head can be passed on as stream
        // bytes. A failed connection is reported as status 0.
        const int status = m_socket < 0 ? 0 : Ask(m_socket, "GET " + path + " HTTP/1.0\r\n\r\n", &m_rest);
        Say("SetChannel(" + std::to_string(space) + ", " + std::to_string(channel) + ") " + path + ": status " +
            std::to_string(status));
        if (status != 200) {
            EndStream();
            return FALSE;
        }
        // Set only on success, so after a refused choice GetCurSpace and GetCurChannel still give
        // the last channel that was streamed.
        m_space = space;
        m_channel = channel;
        return TRUE;
    }
    DWORD GetCurSpace() override { return m_space; }
    DWORD GetCurChannel() override { return m_channel; }

private:
    void LoadChannels()
    {
        const int s = Connect(m_port);
        std::string body;
        const int status = s < 0 ? 0 : Ask(s, "GET /api/channels HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &body);
        char buffer[65536];
        // Reads on until the emulator closes the connection or the receive limit runs out; the
        // Content-Length is not looked at.
        for (ssize_t n; s >= 0 && (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
            body.append(buffer, static_cast<size_t>(n));
        if (s >= 0) close(s);
        picojson::value list;
        // Returning here leaves m_spaces empty, which makes OpenTuner answer FALSE.
        if (status != 200 || !picojson::parse(list, body).empty() || !list.is<picojson::array>()) {
            Say("no channel list from 127.0.0.1:" + std::to_string(m_port));
            return;
        }
        for (const picojson::value &entry : list.get<picojson::array>()) {
            const std::string type = entry.get("type").to_str();
            // Only the latest type is compared, so the list has to keep each type together: GR,
            // GR, BS gives two spaces, but GR, BS, GR would give three.
            if (m_spaces.empty() || m_types.back() != type) {
                m_spaces.push_back({Utf8ToUtf16(type), {}});
                m_types.push_back(type);
            }
            m_spaces.back().channels.push_back(
                {type, entry.get("channel").to_str(), Utf8ToUtf16(entry.get("name").to_str())});
        }
        Say(std::to_string(list.get<picojson::array>().size()) + " channels from 127.0.0.1:" + std::to_string(m_port));
    }

    // Can be called with no stream open. Clearing m_rest matters as much as the close: leftover
    // bytes would otherwise come out as the start of the next channel.
    void EndStream()
    {
        if (m_socket >= 0) close(m_socket);
        m_socket = -1;
        m_rest.clear();
    }

    const int m_port;
    std::vector<Space> m_spaces;
    std::vector<std::string> m_types;
    int m_socket = -1;
    std::string m_rest;  // stream bytes that came with the answer head
    std::vector<BYTE> m_block;
    DWORD m_space = 0, m_channel = 0;
};

// The one driver object, shared by repeated CreateBonDriver calls. There is no reference count: a
// single Release deletes it for every holder.
StandInDriver *g_driver = nullptr;

// Clearing g_driver lets the next CreateBonDriver build a new object, which fetches the channel
// list again, instead of returning the deleted one.
void StandInDriver::Release()
{
    EndStream();
    g_driver = nullptr;
    delete this;
}

// An object of the interface's first half only: hosts that cast to IBonDriver2 refuse it.
class OnlyIBonDriver final : public IBonDriver {
public:
    BOOL OpenTuner() override { return FALSE; }
    void CloseTuner() override {}
    BOOL SetChannel(BYTE) override { return FALSE; }
    float GetSignalLevel() override { return 0; }
    DWORD WaitTsStream(DWORD) override { return kWaitAbandoned; }
    DWORD GetReadyCount() override { return 0; }
    BOOL GetTsStream(BYTE *, DWORD *, DWORD *) override { return FALSE; }
    BOOL GetTsStream(BYTE **, DWORD *, DWORD *) override { return FALSE; }
    void PurgeTsStream() override {}
    void Release() override { delete this; }
};

}  // namespace

#if defined(STAND_IN_NO_ENTRY)
// Gives the library an export, so that it loads like any other and only the lookup of
// CreateBonDriver fails.
extern "C" __attribute__((visibility("default"))) int StandInVersion()
{
    return 1;
}
#else
extern "C" __attribute__((visibility("default"))) IBonDriver *CreateBonDriver()
{
#if defined(STAND_IN_NOT_IBONDRIVER2)
    return new OnlyIBonDriver;
#else
    const int port = ServerPort();
    // Port 0 stands for a missing INI as well as for one without a SERVER_PORT line.
    if (port == 0) return nullptr;
    if (!g_driver) g_driver = new StandInDriver(port);
    return g_driver;
#endif
}
#endif
