#include "base/address_order.h"

#include <algorithm>

void PutInConnectionOrder(std::vector<SocketAddress> &addresses)
{
    const auto isOther = [](const SocketAddress &a) { return a.family == AddressFamily::Other; };
    addresses.erase(std::remove_if(addresses.begin(), addresses.end(), isOther), addresses.end());
    std::stable_partition(addresses.begin(), addresses.end(),
                          [](const SocketAddress &a) { return a.family == AddressFamily::IPv6; });
}
