/*
 * Runs a function on a detached thread that holds its own reference to this module, so the code
 * stays loaded until the thread is done with it.
 */
#include "base/module_worker.h"

#include <windows.h>

#include <new>

namespace {

struct Worker {
    void (*work)(void *);
    void *parameter;
    HMODULE module;  // the reference that keeps the module loaded under the thread
};

DWORD WINAPI RunWorker(void *argument)
{
    const Worker worker = *static_cast<Worker *>(argument);
    delete static_cast<Worker *>(argument);
    worker.work(worker.parameter);
    // Gives back the reference and ends the thread in one call; after a plain FreeLibrary the
    // return could land in unmapped code.
    FreeLibraryAndExitThread(worker.module, 0);
}

}  // namespace

bool StartModuleWorker(void (*work)(void *), void *parameter) noexcept
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunWorker), &module))
        return false;
    Worker *worker = new (std::nothrow) Worker{work, parameter, module};
    if (!worker) {
        FreeLibrary(module);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, RunWorker, worker, 0, nullptr);
    if (thread == nullptr) {
        // No thread took over the worker and the module reference, so both go back here.
        delete worker;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void JoinModuleWorkers() noexcept {}
