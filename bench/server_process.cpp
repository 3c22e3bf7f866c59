/*
 * Picks the port out of the emulator's announcement; strtoul stops at the first non-digit after
 * it.
 */
#include "bench/server_process.h"

#include <cstdlib>

uint16_t AnnouncedPort(const std::string &line)
{
    const std::string marker = "listening on port ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::strtoul(line.c_str() + at + marker.size(), nullptr, 10));
}
