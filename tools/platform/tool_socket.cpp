// What the sockets of both platforms share: addresses, ports and the owner's move.
#include "tools/platform/tool_socket.h"

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace platform {
namespace {

// Ports are held in network byte order, so ntohs converts them. Another family, such as the zero
// of an address that was not filled in, gives 0.
uint16_t PortOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    return 0;
}

}  // namespace

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Moving a socket onto itself must not close it.
    if (this != &other) {
        Close();
        m_socket = other.m_socket;
        m_family = other.m_family;
        // Leaves one owner, so the other's destructor does not close the descriptor now held here.
        other.m_socket = kNoSocket;
    }
    return *this;
}

// After BindLoopback(0) this is how the port the system chose is learned.
uint16_t Socket::LocalPort() const
{
    sockaddr_storage address{};
    return LocalAddress(&address) ? PortOf(address) : 0;
}

uint16_t Socket::PeerPort() const
{
    sockaddr_storage address{};
    return PeerAddress(&address) ? PortOf(address) : 0;
}

std::string Socket::LocalAuthority() const
{
    sockaddr_storage address{};
    if (!LocalAddress(&address)) return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        // The brackets keep the address's colons apart from the one before the port.
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
    }
    const auto *a = reinterpret_cast<const sockaddr_in *>(&address);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
}

sockaddr_in Ipv4Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The storage is zeroed first, so the IPv6 scope and flow fields are 0. A family other than
// AF_INET6 gets the IPv4 address. The length returned is that of the structure filled in, as bind
// and connect expect it.
int LoopbackAddress(int family, uint16_t port, sockaddr_storage *address)
{
    *address = sockaddr_storage{};
    if (family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    *reinterpret_cast<sockaddr_in *>(address) = Ipv4Loopback(port);
    return sizeof(sockaddr_in);
}

}  // namespace platform
