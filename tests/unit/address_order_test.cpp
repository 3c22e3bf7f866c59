/*
 * Checks that ConnectionOrder turns a list of address families into the indexes to try, IPv6
 * first: {IPv6, IPv4, IPv6, IPv4} gives {0, 2, 1, 3}, and other families drop out.
 */
#include <gtest/gtest.h>

#include "http/address_order.h"

TEST(AddressOrder, TriesIPv6ThenIPv4EachInResolverOrder)
{
    using F = AddressFamily;
    struct Case {
        std::vector<F> families;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{F::IPv4}, {0}},
        {{F::IPv6}, {0}},
        {{F::IPv4, F::IPv6}, {1, 0}},
        {{F::IPv6, F::IPv4, F::IPv6, F::IPv4}, {0, 2, 1, 3}},
        {{F::Other, F::IPv4, F::Other}, {1}},  // nothing else is tried
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConnectionOrder(c.families), c.expected);
    }
}
