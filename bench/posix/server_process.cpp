/*
 * Runs tuner-server as a child process with pipes on its standard input and output. Start spawns
 * it and has ReadPort wait for the line that announces its port; if either fails, Stop clears up
 * what was opened. Stop asks the child to end by closing its input, and kills it only when it
 * takes too long.
 */
#include "bench/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/installed-driver/installed_driver.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Setting -1 makes a second call harmless, which Stop relies on when it runs after a failed Start
// and again in the destructor.
void CloseIfOpen(intptr_t &descriptor)
{
    if (descriptor >= 0) close(static_cast<int>(descriptor));
    descriptor = -1;
}

}  // namespace

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const std::string &options, std::string *error)
{
    int input[2], output[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by dup2 below lack
    // the flag and survive. Were the child to inherit the write end of its own input, closing ours
    // would never show it an end of input.
    if (pipe2(input, O_CLOEXEC) != 0) {
        *error = "cannot create pipes";
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        *error = "cannot create pipes";
        return false;
    }
    m_stdinWrite = input[1];
    m_stdoutRead = output[0];
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const std::string exe = ExecutableFolder() + "/tuner-server";
    std::vector<std::string> words = {exe, "--port", "0"};
    std::istringstream split(options);
    for (std::string word; split >> word;)
        words.push_back(word);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // The child has its own copies by now. If this process kept the write end of the output,
    // ReadPort would see no end of file when the child dies early, only the timeout.
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        *error = "cannot start " + exe + " (error " + std::to_string(spawned) + ")";
        Stop();
        return false;
    }
    m_process = child;
    if (!ReadPort(error)) {
        Stop();
        return false;
    }
    return true;
}

bool ServerProcess::ReadPort(std::string *error)
{
    std::string line;
    const Clock::time_point until = Clock::now() + kStartTimeout;
    // The line may arrive in pieces, so they are joined until a newline shows. The deadline is
    // fixed before the loop, so slow pieces do not extend it.
    while (line.find('\n') == std::string::npos) {
        pollfd entry{static_cast<int>(m_stdoutRead), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) == 0) {
            *error = "tuner-server did not report its port";
            return false;
        }
        char buffer[256];
        const ssize_t n = read(static_cast<int>(m_stdoutRead), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "tuner-server ended before listening";
            return false;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    m_port = AnnouncedPort(line);
    if (m_port == 0) *error = "unexpected tuner-server output: " + line.substr(0, line.find('\n'));
    return m_port != 0;
}

void ServerProcess::Stop()
{
    CloseIfOpen(m_stdinWrite);
    if (m_process > 0) {
        const pid_t child = static_cast<pid_t>(m_process);
        int status = 0;
        const Clock::time_point until = Clock::now() + kStopTimeout;
        // waitpid gives 0 while the child still runs. After 10 s it is killed, and the blocking
        // waitpid then collects it so that no zombie remains.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_process = -1;
    }
    // The output pipe is closed only after the child has ended: a last write to a pipe without a
    // reader would raise SIGPIPE in it.
    CloseIfOpen(m_stdoutRead);
    m_port = 0;
}
