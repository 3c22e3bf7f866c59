#include "bench/plain_client.h"

#include <vector>

bool PlainConnection::Connect(uint16_t port)
{
    m_socket = platform::Socket::Tcp(AF_INET);
    if (m_socket.Valid() && m_socket.ConnectLoopback(port)) return true;
    Close();
    return false;
}

bool PlainConnection::Send(const std::string &bytes)
{
    size_t sent = 0;
    // One send may take only part of the bytes, so the rest is offered again from where it
    // stopped.
    while (sent < bytes.size()) {
        const long n = m_socket.Send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

int PlainConnection::Receive(char *buffer, int size)
{
    return static_cast<int>(m_socket.Receive(buffer, static_cast<size_t>(size)));
}

bool PlainConnection::ReadHead(std::string *head, std::string *rest)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // The search covers all bytes so far, because the blank line can be split between two
        // receives. Body bytes that arrived with the head go to `rest`; a caller that ignores them
        // loses the start of the stream.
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

std::string ChannelStreamRequest(const std::string &type, const std::string &channel)
{
    return "GET /api/channels/" + type + "/" + channel + "/stream?decode=0 HTTP/1.0\r\nX-Zuberan-Priority: 0\r\n\r\n";
}

bool PlainGet(uint16_t port, const std::string &path, std::string *body, std::string *error,
              const std::string &userAgent)
{
    PlainConnection connection;
    if (!connection.Connect(port)) {
        *error = "cannot connect";
        return false;
    }
    std::string request =
        "GET " + path + " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!userAgent.empty()) request += "User-Agent: " + userAgent + "\r\n";
    request += "\r\n";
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
