// The owner of a POSIX file descriptor (a file, an eventfd). Sockets have theirs in base/socket.h.
#pragma once

#include <unistd.h>

#include "base/unique_resource.h"

struct DescriptorTraits {
    using Type = int;
    static Type None() noexcept { return -1; }
    static void Close(Type fd) noexcept { close(fd); }
};

using UniqueDescriptor = UniqueResource<DescriptorTraits>;  // an open descriptor, or -1
