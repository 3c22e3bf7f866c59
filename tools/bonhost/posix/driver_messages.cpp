// Standard-error capture: Linux drivers write their messages to file descriptor 2, one line each.
// While a DriverMessages lives, descriptor 2 is the write end of a pipe and a thread of ours reads
// its lines; bonhost's own output goes to the copies ConsoleOutput made before. A reader holds the
// lock while it reads, so TakeWaiting() (and All()) takes whatever is still in the pipe and misses
// no line that was written before it was called: the seam of a resumed stream is known before the
// first block behind it is looked at.
#include "tools/bonhost/driver_messages.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "tools/bonhost/message_log.h"

namespace bonhost {
namespace {

MessageLog g_log;
std::mutex g_pipeMutex;  // the pipe's reading and the partial line
std::string g_partial;   // the start of a line whose end has not come yet
int g_readEnd = -1;
int g_savedError = -1;  // descriptor 2 as it was
int g_stopWrite = -1;   // wakes the reader to end
std::thread g_reader;

// Takes every complete line waiting in the pipe. Called with g_pipeMutex held.
void DrainLocked()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(g_readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        g_partial.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = g_partial.find('\n')) != std::string::npos;) {
            g_log.Take(g_partial.substr(0, end));
            g_partial.erase(0, end + 1);
        }
    }
}

void ReadUntilStopped(int stopRead)
{
    for (;;) {
        pollfd waits[2] = {{g_readEnd, POLLIN, 0}, {stopRead, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> guard(g_pipeMutex);
        DrainLocked();
        if (waits[1].revents != 0) break;
    }
    close(stopRead);
}

}  // namespace

DriverMessages::DriverMessages(HostOutput *echo)
{
    g_log.Begin(echo);
    int messages[2], stop[2];
    if (pipe2(messages, O_CLOEXEC) != 0) return;
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(messages[0]);
        close(messages[1]);
        return;
    }
    // Only our end: a driver's write waits for room rather than losing its message.
    fcntl(messages[0], F_SETFL, fcntl(messages[0], F_GETFL) | O_NONBLOCK);
    std::fflush(stderr);
    g_savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    dup2(messages[1], STDERR_FILENO);
    close(messages[1]);
    g_readEnd = messages[0];
    g_stopWrite = stop[1];
    g_reader = std::thread(ReadUntilStopped, stop[0]);
}

DriverMessages::~DriverMessages()
{
    if (g_reader.joinable()) {
        std::fflush(stderr);
        dup2(g_savedError, STDERR_FILENO);  // the pipe's last writer goes
        close(g_savedError);
        close(g_stopWrite);
        g_reader.join();
        std::lock_guard<std::mutex> guard(g_pipeMutex);
        DrainLocked();
        if (!g_partial.empty()) g_log.Take(g_partial);
        g_partial.clear();
        close(g_readEnd);
        g_readEnd = g_savedError = g_stopWrite = -1;
    }
    g_log.End();
}

std::vector<std::string> DriverMessages::All() const
{
    TakeWaiting();
    return g_log.All();
}

void DriverMessages::TakeWaiting() const
{
    std::lock_guard<std::mutex> guard(g_pipeMutex);
    if (g_readEnd >= 0) DrainLocked();
}

void DriverMessages::FollowSeams(SeamLog *seams)
{
    g_log.FollowSeams(seams);
}

}  // namespace bonhost
