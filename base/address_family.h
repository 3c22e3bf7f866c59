// The families of the addresses a host name resolves to.
#pragma once

enum class AddressFamily { IPv6, IPv4, Other };
