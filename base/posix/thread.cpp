#include "base/thread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

// The thread waits at its gate until Start (or until it is given up unstarted); its end is
// announced under the same mutex, so that a join can wait for it with a time-out.
struct WorkerThread::State {
    Procedure procedure = nullptr;
    void *parameter = nullptr;
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable changed;
    enum class Gate { Closed, Open, Abandoned } gate = Gate::Closed;
    bool ended = false;
    bool joined = false;

    static void *Run(void *self)
    {
        State &state = *static_cast<State *>(self);
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&] { return state.gate != Gate::Closed; });
        }
        if (state.gate == Gate::Open) state.procedure(state.parameter);
        std::lock_guard<std::mutex> lock(state.mutex);
        state.ended = true;
        state.changed.notify_all();
        return nullptr;
    }

    void OpenGate(Gate to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        gate = to;
        changed.notify_all();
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
    if (pthread_create(&state->thread, nullptr, &State::Run, state.get()) != 0) return false;
    m_state = std::move(state);
    return true;
}

bool WorkerThread::Start() noexcept
{
    if (!m_state) return false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->gate != State::Gate::Closed) return false;
    }
    m_state->OpenGate(State::Gate::Open);
    return true;
}

bool WorkerThread::JoinWithin(std::uint32_t timeoutMs) noexcept
{
    if (!m_state) return true;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state->ended; }))
            return false;
    }
    Join();  // it has ended: the join only collects it
    return true;
}

// POSIX cannot end a thread from outside without breaking the process (a lock or an allocation
// left half done): the caller waits for it instead.
bool WorkerThread::Terminate() noexcept
{
    return false;
}

void WorkerThread::Join() noexcept
{
    if (!m_state || m_state->joined) return;
    pthread_join(m_state->thread, nullptr);
    m_state->joined = true;
}

void WorkerThread::Reset() noexcept
{
    if (!m_state) return;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        started = m_state->gate == State::Gate::Open;
    }
    if (!started) m_state->OpenGate(State::Gate::Abandoned);
    // Threads are never detached: the module's unload must find none of its code still running.
    Join();
    m_state.reset();
}
