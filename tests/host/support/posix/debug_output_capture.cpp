// The driver's messages on POSIX are lines on standard error: while a capture lives, standard
// error is a pipe whose lines are collected. A reader thread keeps the pipe from filling; every
// query also takes what is in the pipe first, so that a line the driver has written is there when
// the call that wrote it has returned, as the debug-print exceptions are on Windows.
#include "tests/host/support/debug_output_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Sanitizer reports must not vanish into the pipe: they go to the standard error from before.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

std::mutex g_lock;
std::vector<std::string> g_messages;  // under g_lock
std::string g_partial;                // a line not yet ended, under g_lock
int g_readEnd = -1;
int g_savedError = -1;
std::thread g_reader;
std::atomic<bool> g_capturing{false};

// Takes what the pipe holds; called under g_lock.
void DrainLocked()
{
    if (g_readEnd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(g_readEnd, buffer, sizeof buffer);
        if (got <= 0) return;
        g_partial.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = g_partial.find('\n'); end != std::string::npos; end = g_partial.find('\n')) {
            g_messages.push_back(g_partial.substr(0, end + 1));
            g_partial.erase(0, end + 1);
        }
    }
}

void ReadUntilClosed()
{
    for (;;) {
        pollfd readable{g_readEnd, POLLIN, 0};
        poll(&readable, 1, 50);
        std::lock_guard<std::mutex> guard(g_lock);
        DrainLocked();
        if (!g_capturing.load() && (readable.revents & POLLHUP) != 0) return;
    }
}

}  // namespace

DebugOutputCapture::DebugOutputCapture()
{
    Clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    g_savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<long>(g_savedError)));
    g_readEnd = ends[0];
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    g_capturing.store(true);
    g_reader = std::thread(ReadUntilClosed);
}

DebugOutputCapture::~DebugOutputCapture()
{
    if (!g_capturing.load()) return;
    g_capturing.store(false);
    dup2(g_savedError, STDERR_FILENO);  // the pipe's last write end goes: the reader sees its end
    g_reader.join();
    std::lock_guard<std::mutex> guard(g_lock);
    DrainLocked();
    close(g_readEnd);
    g_readEnd = -1;
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void *>(2L));
    close(g_savedError);
    g_savedError = -1;
}

std::vector<std::string> DebugOutputCapture::Messages() const
{
    std::lock_guard<std::mutex> guard(g_lock);
    DrainLocked();
    return g_messages;
}

bool DebugOutputCapture::Contains(const std::string &text) const
{
    return Count(text) > 0;
}

std::size_t DebugOutputCapture::Count(const std::string &text) const
{
    std::size_t count = 0;
    for (const std::string &message : Messages()) {
        if (message.find(text) != std::string::npos) ++count;
    }
    return count;
}

bool DebugOutputCapture::WaitFor(const std::string &text, unsigned timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Contains(text)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DebugOutputCapture::Clear()
{
    std::lock_guard<std::mutex> guard(g_lock);
    DrainLocked();
    g_messages.clear();
    g_partial.clear();
}
