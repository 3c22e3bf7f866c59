// A thread of the driver's own: made first, started once what it reads is ready, and ended within
// a bound. Windows makes it suspended and can terminate one that overstays; POSIX cannot end a
// thread from outside, so there every wait of such a thread must be breakable.
//
//     WorkerThread thread;
//     if (!thread.Create(&Procedure, this)) ...   // nothing runs yet
//     m_bRunning = true;
//     thread.Start();
//     ...
//     m_bRunning = false;                          // and wake it
//     if (!thread.JoinWithin(1000) && !thread.Terminate()) thread.Join();
#pragma once

#include <cstdint>
#include <memory>

class WorkerThread {
public:
    using Procedure = void (*)(void *parameter);

    WorkerThread() noexcept;
    // A thread made and never started is ended without running; a started one must have ended,
    // or have been terminated, by now.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Makes the thread, which runs procedure(parameter) once started. False when the system
    // cannot make one.
    bool Create(Procedure procedure, void *parameter) noexcept;
    bool Start() noexcept;
    // True once the thread has ended, waiting up to timeoutMs for it.
    bool JoinWithin(std::uint32_t timeoutMs) noexcept;
    // Ends the thread wherever it is (TerminateThread); false where the platform has no such thing.
    bool Terminate() noexcept;
    // Waits for the thread to end, without limit.
    void Join() noexcept;
    // Forgets the thread as the destructor does.
    void Reset() noexcept;

    explicit operator bool() const noexcept { return m_state != nullptr; }

private:
    struct State;
    std::unique_ptr<State> m_state;
};
