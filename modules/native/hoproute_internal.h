// Pieces shared by the route and ARP functions: argument parsing and the
// error-number mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kro::native {

struct ErrnoResult {
    int error; // 0 ends the table and gives the result for everything else
    int result;
};
extern const ErrnoResult hoproute_errno_results[];
int result_for_errno(int error);

struct IpAddress {
    int family = 0; // AF_INET or AF_INET6
    unsigned char bytes[16]{};
    int size = 0; // 4 or 16
};

struct IpPrefix {
    IpAddress address;
    int length = 0; // prefix length in bits; 0 for "default"
};

struct HardwareAddress {
    unsigned char bytes[6]{};
};

// Each returns nothing when the text is malformed.
std::optional<IpAddress> parse_ip_address(std::string_view text);
std::optional<IpPrefix> parse_destination(std::string_view text);
// A valid Linux interface name: 1 to 15 printable characters other than '/',
// ':' and blanks, and neither "." nor "..".
bool valid_interface_name(std::string_view name);
std::optional<HardwareAddress> parse_hardware_address(std::string_view text);

} // namespace kro::native
