/*
 * Runs one procedure on a Win32 thread that Create makes suspended and Start lets go. The heap
 * State is shared with that thread, which reads its procedure and parameter from it, so a started
 * thread has to be joined before Reset, Create or the destructor: none of them waits before
 * freeing State.
 */
#include "base/thread.h"

#include <windows.h>

#include <new>

struct WorkerThread::State {
    Procedure procedure = nullptr;
    void *parameter = nullptr;
    HANDLE handle = nullptr;
    bool started = false;

    static DWORD WINAPI Run(LPVOID self)
    {
        const State &state = *static_cast<State *>(self);
        state.procedure(state.parameter);
        return 0;
    }
};

WorkerThread::WorkerThread() noexcept = default;

WorkerThread::~WorkerThread()
{
    Reset();
}

bool WorkerThread::Create(Procedure procedure, void *parameter) noexcept
{
    Reset();
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (!state) return false;
    state->procedure = procedure;
    state->parameter = parameter;
    // The thread keeps this raw address; moving the unique_ptr into m_state changes the owner, not
    // the address.
    state->handle = CreateThread(nullptr, 0, &State::Run, state.get(), CREATE_SUSPENDED, nullptr);
    if (!state->handle) return false;
    m_state = std::move(state);
    return true;
}

bool WorkerThread::Start() noexcept
{
    if (!m_state || m_state->started) return false;
    // Gives the earlier suspend count, or -1 on failure; started then stays false and a later
    // Start may try again.
    if (ResumeThread(m_state->handle) == static_cast<DWORD>(-1)) return false;
    m_state->started = true;
    return true;
}

bool WorkerThread::JoinWithin(std::uint32_t timeoutMs) noexcept
{
    return !m_state || WaitForSingleObject(m_state->handle, timeoutMs) == WAIT_OBJECT_0;
}

bool WorkerThread::Terminate() noexcept
{
    if (!m_state) return true;
    TerminateThread(m_state->handle, 0);
    return true;
}

void WorkerThread::Join() noexcept
{
    if (m_state) WaitForSingleObject(m_state->handle, INFINITE);
}

void WorkerThread::Reset() noexcept
{
    if (!m_state) return;
    // Suspended since it was made: it has run nothing and holds nothing.
    if (!m_state->started) TerminateThread(m_state->handle, 0);
    CloseHandle(m_state->handle);
    m_state.reset();
}
