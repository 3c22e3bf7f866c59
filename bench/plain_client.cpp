#include "bench/plain_client.h"

#include <ws2tcpip.h>

#include <vector>

PlainConnection::~PlainConnection()
{
    Close();
}

bool PlainConnection::Connect(uint16_t port)
{
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

bool PlainConnection::Send(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(m_socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

int PlainConnection::Receive(char *buffer, int size)
{
    return recv(m_socket, buffer, size, 0);
}

bool PlainConnection::ReadHead(std::string *head, std::string *rest)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const size_t end = bytes.find("\r\n\r\n");
        if (end != std::string::npos) {
            *head = bytes.substr(0, end + 4);
            *rest = bytes.substr(end + 4);
            return true;
        }
        const int n = Receive(buffer, sizeof buffer);
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void PlainConnection::Close()
{
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

std::string ChannelStreamRequest(const std::string &type, const std::string &channel)
{
    return "GET /api/channels/" + type + "/" + channel + "/stream?decode=0 HTTP/1.0\r\nX-Zuberan-Priority: 0\r\n\r\n";
}

bool PlainGet(uint16_t port, const std::string &path, std::string *body, std::string *error)
{
    PlainConnection connection;
    if (!connection.Connect(port)) {
        *error = "cannot connect";
        return false;
    }
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (!connection.Send(request)) {
        *error = "cannot send";
        return false;
    }
    std::string answer;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const int n = connection.Receive(buffer.data(), static_cast<int>(buffer.size()));
        if (n < 0) {
            *error = "receive failed";
            return false;
        }
        if (n == 0) break;
        answer.append(buffer.data(), static_cast<size_t>(n));
    }
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) {
        *error = "no answer head";
        return false;
    }
    *body = answer.substr(end + 4);
    return true;
}
