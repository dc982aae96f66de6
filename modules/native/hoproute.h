// Changes to the host's routing and ARP tables, made through the kernel's
// routing socket and routing ioctls (no programs are run).
//
// Arguments are text and are checked before anything is sent:
//   destination  "default", an IPv4 or IPv6 address (a host route), or
//                address/prefix-length with no bits set past the prefix
//   gateway      an address of the destination's family, or "" for a route
//                straight out of the interface
//   interface    a network interface name, or "" to let the kernel pick it
//                from the gateway
//   hardware     an Ethernet address, six hexadecimal pairs joined by ':'
#pragma once

namespace kro::native {

// Result codes; errstr() gives their texts.
enum HoprouteResult : int {
    kHoprouteOk = 0,
    kHoprouteIllegalExecution = 1,    // the entry exists (add) or is missing (change, delete)
    kHoprouteRSOpenFailure = 2,       // the routing socket could not be opened or used
    kHoprouteNoPrivilege = 3,         // network administration privilege is needed
    kHoprouteSyntaxError = 4,         // an argument is malformed
    kHoprouteNoHoproute2 = 5,         // the next hop cannot be reached
    kHoprouteFailedExecution = 6,     // the kernel refused the change for another reason
    kHoprouteFeatureNotSupported = 7, // not possible for this address family or system
};

struct HoprouteConstant {
    const char *name; // the Python module attribute
    int value;
};
// The result codes by name, ending in a row with a null name.
extern const HoprouteConstant hoproute_constants[];

// Adds a route to `destination` through `gateway` and/or `interface`.
int routeAdd(const char *destination, const char *gateway, const char *interface);
// Deletes the route to `destination` from the main table.
int routeDel(const char *destination);
// Changes the existing route to `destination` to go through `gateway` and/or `interface`.
int routeChange(const char *destination, const char *gateway, const char *interface);
// Adds a permanent ARP entry tying the IPv4 address `address` to `hardware`;
// the kernel chooses the interface by its route to the address.
int arpAdd(const char *address, const char *hardware);
// The text of a result code, or null for a value that is not one.
const char *errstr(int code);

} // namespace kro::native
