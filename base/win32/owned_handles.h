// Owners of Win32 handles: a kernel handle (an event, thread or mutex) and a file. Sockets have
// theirs in base/socket.h, locks theirs in base/lock.h.
#pragma once

#include <windows.h>

#include "base/unique_resource.h"

struct KernelHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return nullptr; }
    static void Close(Type handle) noexcept { CloseHandle(handle); }
};

// CreateFileW answers INVALID_HANDLE_VALUE, not null, when it opens nothing.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type None() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) noexcept { CloseHandle(handle); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;  // an event, thread or mutex, or null
using UniqueFile = UniqueResource<FileHandleTraits>;      // an open file, or INVALID_HANDLE_VALUE
