#include <gtest/gtest.h>

#include "base/address_order.h"

namespace {

// An address that carries its place in the resolver's answer, for telling the order apart.
SocketAddress AddressAt(int place, AddressFamily family)
{
    SocketAddress address{};
    address.address[0] = static_cast<unsigned char>(place);
    address.length = 1;
    address.family = family;
    return address;
}

}  // namespace

TEST(AddressOrder, TriesIPv6ThenIPv4EachInResolverOrder)
{
    using F = AddressFamily;
    struct Case {
        std::vector<F> families;
        std::vector<int> expected;  // places in the resolver's answer, in the order tried
    };
    const Case cases[] = {
        {{}, {}},
        {{F::IPv4}, {0}},
        {{F::IPv6}, {0}},
        {{F::IPv4, F::IPv6}, {1, 0}},
        {{F::IPv6, F::IPv4, F::IPv6, F::IPv4}, {0, 2, 1, 3}},
        {{F::IPv4, F::IPv4, F::IPv6}, {2, 0, 1}},
        {{F::Other, F::IPv4, F::Other}, {1}},  // nothing else is tried
    };
    for (const Case &c : cases) {
        std::vector<SocketAddress> addresses;
        for (std::size_t i = 0; i < c.families.size(); ++i)
            addresses.push_back(AddressAt(static_cast<int>(i), c.families[i]));
        PutInConnectionOrder(addresses);
        std::vector<int> tried;
        for (const SocketAddress &a : addresses)
            tried.push_back(a.address[0]);
        EXPECT_EQ(tried, c.expected);
    }
}
