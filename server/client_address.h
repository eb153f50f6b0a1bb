#pragma once

// The unit the service counts per-address limits and connection slots by. One IPv6 client
// gets a whole /64 from its provider and can pick any address in it, so all of them count as
// one; an IPv4 address arriving as an IPv4-mapped IPv6 address counts as that IPv4 address.

#include <QHostAddress>

// The address an address's limits are counted under: an IPv4 address itself, an IPv6
// address's /64 network (the lower 64 bits cleared), the IPv4 address an IPv4-mapped one
// carries. Anything else (a null address) is returned as it is.
QHostAddress clientGroup(const QHostAddress &address);
