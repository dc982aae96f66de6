// Checking and decoding the text arguments of the route and ARP functions.
#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include "hoproute_internal.h"

namespace kro::native {

namespace {

// Upper bound on the length of address text. INET6_ADDRSTRLEN counts the terminating zero byte, so
// accepted text is at least one byte shorter and the copy below always has room for that byte.
constexpr std::size_t kMaxAddressText = INET6_ADDRSTRLEN;

// Gives the value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character;
// callers test for the negative value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    if (text.empty() || text.size() >= kMaxAddressText)
        return std::nullopt;
    char copy[kMaxAddressText];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    IpAddress address;
    if (inet_pton(AF_INET, copy, address.bytes) == 1) {
        address.family = AF_INET;
        address.size = 4;
        return address;
    }
    if (inet_pton(AF_INET6, copy, address.bytes) == 1) {
        address.family = AF_INET6;
        address.size = 16;
        return address;
    }
    return std::nullopt;
}

// "default" is the all-zero IPv4 address with length 0. Without a slash, find gives npos, the
// whole text is the address and the length is the full 32 or 128. At most three digits keep the
// length from overflowing before it is tested.
std::optional<IpPrefix> parse_destination(std::string_view text) {
    IpPrefix prefix;
    if (text == "default") {
        prefix.address.family = AF_INET;
        prefix.address.size = 4;
        return prefix;
    }
    const std::size_t slash = text.find('/');
    const auto address = parse_ip_address(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    prefix.address = *address;
    const int max_length = address->size * 8;
    prefix.length = max_length;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3)
            return std::nullopt;
        int length = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            length = length * 10 + (c - '0');
        }
        if (length > max_length)
            return std::nullopt;
        prefix.length = length;
    }
    // The kernel keys routes by their network; an address with host bits set
    // is a mistake in the argument, not a route.
    for (int bit = prefix.length; bit < max_length; ++bit) {
        if (prefix.address.bytes[bit / 8] & (0x80 >> (bit % 8)))
            return std::nullopt;
    }
    return prefix;
}

// The length must stay below IFNAMSIZ to leave room for the terminating zero. Bytes above '~' are
// rejected whether char is signed (they are negative) or not.
bool valid_interface_name(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c <= ' ' || c > '~' || c == '/' || c == ':')
            return false;
    }
    return true;
}

// Seventeen characters: digits at i*3 and i*3+1, and a colon at i*3+2 after each of the first five
// pairs. "0a:..." gives byte 0 = 0*16+10 = 10.
std::optional<HardwareAddress> parse_hardware_address(std::string_view text) {
    // "xx:xx:xx:xx:xx:xx"
    if (text.size() != 17)
        return std::nullopt;
    HardwareAddress hw;
    for (int i = 0; i < 6; ++i) {
        const int hi = hex_digit(text[i * 3]);
        const int lo = hex_digit(text[i * 3 + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        if (i < 5 && text[i * 3 + 2] != ':')
            return std::nullopt;
        hw.bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return hw;
}

} // namespace kro::native
