#include "base/module_worker.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

// Plain slots, not containers: nothing here has a destructor that the unload could run before the
// workers are joined.
namespace {

constexpr int kWorkerSlots = 4;  // one refresh runs at a time; the one before may still be ending

struct Slot {
    pthread_t thread;
    bool used;  // a thread was started in it and not yet joined (under g_lock)
    std::atomic<bool> done;
    void (*work)(void *);
    void *parameter;
};

std::mutex g_lock;
Slot g_slots[kWorkerSlots];

void *RunWorker(void *argument)
{
    Slot &slot = *static_cast<Slot *>(argument);
    slot.work(slot.parameter);
    slot.done.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

bool StartModuleWorker(void (*work)(void *), void *parameter) noexcept
{
    std::lock_guard<std::mutex> lock(g_lock);
    Slot *free = nullptr;
    for (Slot &slot : g_slots) {
        if (slot.used && slot.done.load(std::memory_order_acquire)) {
            pthread_join(slot.thread, nullptr);
            slot.used = false;
        }
        if (!slot.used && !free) free = &slot;
    }
    if (!free) return false;
    free->done.store(false, std::memory_order_relaxed);
    free->work = work;
    free->parameter = parameter;
    if (pthread_create(&free->thread, nullptr, RunWorker, free) != 0) return false;
    free->used = true;
    return true;
}

void JoinModuleWorkers() noexcept
{
    std::lock_guard<std::mutex> lock(g_lock);
    for (Slot &slot : g_slots) {
        if (!slot.used) continue;
        pthread_join(slot.thread, nullptr);
        slot.used = false;
    }
}
