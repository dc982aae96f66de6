// Route changes through the kernel's routing socket (rtnetlink) and ARP
// entries through the routing ioctl.
#include "hoproute.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "hoproute_internal.h"

namespace kro::native {

namespace {

// Owns one descriptor and closes it on every return path of the functions below; copying is
// deleted so that it is never closed twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// One route request: the header, the route record and room for its
// attributes (destination, gateway, output interface: 3 * (4 + 16) bytes).
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    // 128 bytes leave room for the largest request built here: an IPv6 destination and gateway at
    // 20 bytes each plus a 4-byte interface index padded to 8, 48 bytes in all.
    alignas(NLMSG_ALIGNTO) unsigned char attributes[128];
};

// Appends one attribute at the aligned end of the message and grows nlmsg_len to cover it.
// Example: on a fresh request an IPv4 destination starts at 28 (16-byte header plus 12-byte
// rtmsg), takes RTA_LENGTH(4) = 8 bytes and leaves nlmsg_len at 36; an IPv6 one takes 20 and
// leaves 48.
void add_attribute(RouteRequest &request, unsigned short type, const void *data, std::size_t size) {
    auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<unsigned char *>(&request) +
                                                 NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    request.header.nlmsg_len =
        NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// Sends the request and waits for the kernel's acknowledgement. Returns a
// result code.
int send_route_request(RouteRequest &request) {
    // A new socket for each request, so replies meant for another request cannot arrive on it.
    Fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!sock.ok())
        return kHoprouteRSOpenFailure;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Binding with a zero port lets the kernel assign this socket's port.
    if (::bind(sock.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return kHoprouteRSOpenFailure;

    static std::atomic<unsigned> sequence{0};
    // Pre-increment makes the first sequence number 1; the atomic keeps numbers distinct across
    // threads, and the reply loop matches on it.
    request.header.nlmsg_seq = ++sequence;
    // NLM_F_ACK makes the kernel answer on success too, with an NLMSG_ERROR message whose error is
    // 0; without it the loop below would wait forever after a successful request.
    request.header.nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.get(), &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(request.header.nlmsg_len)) {
        // Lack of permission is reported separately; any other send failure, including a short
        // send, counts as an open failure.
        return errno == EPERM || errno == EACCES ? kHoprouteNoPrivilege : kHoprouteRSOpenFailure;
    }

    // One reply can carry several messages; the walk below skips those with another sequence
    // number or type.
    alignas(nlmsghdr) unsigned char reply[8192];
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = ::recvfrom(sock.get(), reply, sizeof reply, 0,
                                       reinterpret_cast<sockaddr *>(&from), &from_size);
        if (got < 0) {
            // A signal interrupting the wait retries it instead of failing the request.
            if (errno == EINTR)
                continue;
            return kHoprouteRSOpenFailure;
        }
        // Only the kernel (port 0) answers for the routing table.
        if (from_size != sizeof from || from.nl_pid != 0)
            continue;
        int remaining = static_cast<int>(got);
        for (auto *header = reinterpret_cast<nlmsghdr *>(reply); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != request.header.nlmsg_seq || header->nlmsg_type != NLMSG_ERROR)
                continue;
            // A message too short to hold nlmsgerr is treated as a failed exchange rather than
            // read past its end.
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                return kHoprouteRSOpenFailure;
            const auto *answer = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
            // The kernel reports failure as a negative errno, which is negated before it is mapped
            // to a result code.
            return answer->error == 0 ? kHoprouteOk : result_for_errno(-answer->error);
        }
    }
}

// Builds and sends one route message for the main table.
int route_message(unsigned short type, unsigned short flags, const char *destination,
                  const char *gateway, const char *interface) {
    if (destination == nullptr)
        return kHoprouteSyntaxError;
    // A null destination and a parse failure both give a syntax error before any socket is opened.
    const auto prefix = parse_destination(destination);
    if (!prefix)
        return kHoprouteSyntaxError;

    RouteRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = flags;
    request.route.rtm_family = static_cast<unsigned char>(prefix->address.family);
    request.route.rtm_dst_len = static_cast<unsigned char>(prefix->length);
    request.route.rtm_table = RT_TABLE_MAIN;
    // A prefix length of 0, a default route, carries no RTA_DST attribute.
    if (prefix->length > 0)
        add_attribute(request, RTA_DST, prefix->address.bytes, prefix->address.size);

    if (type == RTM_DELROUTE) {
        // A delete sends only the destination, with scope RT_SCOPE_NOWHERE, so gateway and
        // interface are never looked at.
        request.route.rtm_scope = RT_SCOPE_NOWHERE;
        return send_route_request(request);
    }

    const std::string_view gateway_text = gateway ? gateway : "";
    const std::string_view interface_text = interface ? interface : "";
    // An added or changed route needs a gateway, an interface or both.
    if (gateway_text.empty() && interface_text.empty())
        return kHoprouteSyntaxError;
    request.route.rtm_protocol = RTPROT_BOOT;
    request.route.rtm_type = RTN_UNICAST;
    // Without a gateway the destination is taken as directly reachable on the interface (link
    // scope); with one, the scope is universe.
    request.route.rtm_scope = gateway_text.empty() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
    if (!gateway_text.empty()) {
        const auto next_hop = parse_ip_address(gateway_text);
        if (!next_hop)
            return kHoprouteSyntaxError;
        // An IPv4 destination with an IPv6 gateway, or the reverse, is rejected here rather than
        // by the kernel.
        if (next_hop->family != prefix->address.family)
            return kHoprouteSyntaxError;
        add_attribute(request, RTA_GATEWAY, next_hop->bytes, next_hop->size);
    }
    if (!interface_text.empty()) {
        if (!valid_interface_name(interface_text))
            return kHoprouteSyntaxError;
        // interface is non-null here because interface_text is not empty; a name that passes
        // validation but matches no interface returns kHoprouteNoHoproute2.
        const unsigned index = if_nametoindex(interface);
        if (index == 0)
            return kHoprouteNoHoproute2;
        add_attribute(request, RTA_OIF, &index, sizeof index);
    }
    return send_route_request(request);
}

} // namespace

int routeAdd(const char *destination, const char *gateway, const char *interface) {
    // NLM_F_EXCL makes the kernel refuse the request when the route already exists; that errno is
    // then mapped by result_for_errno.
    return route_message(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, destination, gateway, interface);
}

int routeChange(const char *destination, const char *gateway, const char *interface) {
    // NLM_F_REPLACE without NLM_F_CREATE asks the kernel to replace a matching route rather than
    // add a new one.
    return route_message(RTM_NEWROUTE, NLM_F_REPLACE, destination, gateway, interface);
}

int routeDel(const char *destination) {
    return route_message(RTM_DELROUTE, 0, destination, nullptr, nullptr);
}

int arpAdd(const char *address, const char *hardware) {
    if (address == nullptr || hardware == nullptr)
        return kHoprouteSyntaxError;
    const auto ip = parse_ip_address(address);
    // Both addresses are parsed before either is checked, so a bad value in either one gives the
    // same syntax error.
    const auto hw = parse_hardware_address(hardware);
    if (!ip || !hw)
        return kHoprouteSyntaxError;
    if (ip->family != AF_INET)
        return kHoprouteFeatureNotSupported; // IPv6 has no ARP

    arpreq request{};
    auto *protocol = reinterpret_cast<sockaddr_in *>(&request.arp_pa);
    protocol->sin_family = AF_INET;
    std::memcpy(&protocol->sin_addr, ip->bytes, 4);
    request.arp_ha.sa_family = ARPHRD_ETHER;
    std::memcpy(request.arp_ha.sa_data, hw->bytes, sizeof hw->bytes);
    // ATF_PERM makes the entry permanent and ATF_COM marks it complete, as for a static entry with
    // a known hardware address.
    request.arp_flags = ATF_PERM | ATF_COM;
    // An empty device name lets the kernel take the interface of its route to
    // the address.

    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock.ok())
        return kHoprouteRSOpenFailure;
    // Kernel errors from SIOCSARP, such as missing privilege, go through result_for_errno as route
    // errors do.
    if (::ioctl(sock.get(), SIOCSARP, &request) != 0)
        return result_for_errno(errno);
    return kHoprouteOk;
}

} // namespace kro::native
