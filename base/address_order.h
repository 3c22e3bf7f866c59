// The order in which a server's resolved addresses are tried.
#pragma once

#include <vector>

#include "base/socket_address.h"

// Every IPv6 address first, then every IPv4 address, each group in the resolver's order; anything
// else is left out. A server on IPv4 alone stays reachable when its name also resolves to IPv6.
void PutInConnectionOrder(std::vector<SocketAddress> &addresses);
