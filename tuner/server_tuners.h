// The server's own account of its tuners, asked for before each stream request.
#pragma once

#include <cstddef>
#include <cstdint>

#include <picojson.h>

// SetChannel waits for it: a server that does not answer within this, connect included, is asked
// for the stream as if it had no list, and the answer head's wait still ends in time.
constexpr std::uint32_t kTunerListTimeMs = 1000;
// A list of dozens of tuners, each with its users, takes a few kilobytes.
constexpr std::size_t kTunerListLimitBytes = 1024 * 1024;

// The list (GET /api/tuners) when the server gave one within the bounds: a status from 200 to 299
// and a JSON text. Null otherwise: no answer, an error status (a server without the list answers
// 404), not JSON, too slow or too large. Never throws.
picojson::value FetchTunerList() noexcept;
