/*
 * Makes one pass over the list for each family and collects the matching indices: {IPv4, IPv6,
 * IPv4} gives {1, 0, 2}.
 */
#include "http/address_order.h"

std::vector<std::size_t> ConnectionOrder(const std::vector<AddressFamily> &families)
{
    std::vector<std::size_t> order;
    for (AddressFamily wanted : {AddressFamily::IPv6, AddressFamily::IPv4}) {
        for (std::size_t i = 0; i < families.size(); ++i) {
            if (families[i] == wanted) order.push_back(i);
        }
    }
    return order;
}
