// The order in which the tuner server's resolved addresses are tried.
#pragma once

#include <cstddef>
#include <vector>

#include "base/address_family.h"

// Indices into the resolved list: every IPv6 address first, then every IPv4 address, each group in
// the resolver's order. A server on IPv4 alone stays reachable when its name also resolves to IPv6.
std::vector<std::size_t> ConnectionOrder(const std::vector<AddressFamily> &families);
