// The log-page printout: the list of log pages the drive supports, then
// every page of it with its parameters.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/scsi_utils.h"
#include "scsi/ascii.h"
#include "scsi_utils/listings.h"

namespace kro::scsi_utils {

namespace {

// Reads two bytes as one big-endian number, e.g. 0x01 0x2C gives 300; the caller must make sure
// both bytes are there.
std::size_t be16(const std::uint8_t *p) { return (std::size_t{p[0]} << 8) | p[1]; }

// The bytes of a page behind its header that its page length covers and
// that arrived.
std::span<const std::uint8_t> page_body(std::span<const std::uint8_t> page) {
    // A reply no longer than its header has no body, so the length field is only read once more
    // than the header has arrived.
    if (page.size() <= log::kHeaderLength)
        return {};
    const std::size_t length = be16(page.data() + log::kPageLength);
    const auto body = page.subspan(log::kHeaderLength);
    // Takes the smaller of the claimed and the received length: a claim of 40 bytes with 20
    // received gives 20, and a claim of 8 with 20 received gives 8, dropping the trailing bytes.
    return body.first(std::min(length, body.size()));
}

} // namespace

// Walks the parameters one after another, each a fixed-size header followed by as many value bytes
// as its length byte says. It prints one row per parameter.
void print_log_page(std::span<const std::uint8_t> page) {
    // An empty page still prints the heading row, with page 0.
    std::printf("CODE FLAG LENGTH   VAL BASE 10     VAL HEX - got page %x\n",
                page.empty() ? 0 : page[log::kPageCode]);
    std::span<const std::uint8_t> rest = page_body(page);
    // Fewer bytes left than a parameter header ends the walk, and the partial header is not
    // printed.
    while (rest.size() >= log::kParamHeader) {
        const std::size_t length = rest[log::kParamLength];
        // The value is clipped to what remains: a declared length of 8 with 5 bytes left takes 5,
        // and the loop ends after this row.
        const auto value = rest.subspan(log::kParamHeader)
                               .first(std::min(length, rest.size() - log::kParamHeader));
        // Shows the length byte as declared, even when the value printed below was clipped.
        std::printf("%4x %4x %4x ", static_cast<unsigned>(be16(rest.data())),
                    rest[log::kParamControl], rest[log::kParamLength]);
        if (ascii_param(rest[log::kParamControl])) {
            // A length byte can claim at most 255 bytes, so this buffer holds any value plus its
            // terminator.
            char text[kParamTextRoom];
            kro::scsi::ascii_text(value, text);
            std::printf("%16s ", text);
        } else {
            // Builds a big-endian number in 32 bits. The bytes of a longer value shift out, so
            // only its last four count. It is printed as signed, so FF FF FF FE shows as -2.
            std::uint32_t number = 0;
            for (std::uint8_t b : value)
                number = (number << 8) | b;
            std::printf("%16d ", static_cast<std::int32_t>(number));
        }
        // The hex dump shows the value bytes in both formats.
        for (std::uint8_t b : value)
            std::printf("%3x", b);
        std::printf("\n");
        // Steps past the header and the value bytes actually taken; after a clipped value this
        // leaves `rest` empty.
        rest = rest.subspan(log::kParamHeader + value.size());
    }
}

} // namespace kro::scsi_utils

// Reads the list of supported pages, then prints each listed page with LOG SENSE of its cumulative
// values. The first failing command stops the listing, and pages already printed stay printed.
extern "C" int kro_logsense(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_logsense")) < 0)
        return -1;
    KRO_TRACE(2, "Entering kro_get_logsense\n");
    KRO_TRACE(3, "Using SCSI log sense 0x0 page to get get list of pages\n");
    using namespace kro::scsi_utils;
    std::array<std::uint8_t, kLogPageList.reply_len> list{};
    // The result is the count of bytes received, or negative on failure.
    int res = send(d, kLogPageList, kLogPageList.cdb, list.data());
    if (res < 0)
        return res;

    // One buffer serves every page; it is zeroed only here.
    std::array<std::uint8_t, kLogPage.reply_len> page{};
    // Each body byte of the received list is one page code, in the drive's order.
    for (const std::uint8_t code : page_body(received(list, res))) {
        // Page 0 is the list itself and is not fetched again.
        if (code == 0)
            continue;
        // A fresh copy of the template for each page, so one page's code never reaches the next
        // command.
        std::array<std::uint8_t, 10> cdb = kLogPage.cdb;
        cdb[kro::scsi::kLogSensePageByte] =
            static_cast<std::uint8_t>(code | kro::scsi::kLogSenseCumulative);
        std::printf("Retrieving LOG SENSE PAGE %x \n", code);
        res = send(d, kLogPage, cdb, page.data());
        if (res < 0)
            return res;
        // `received` limits the printout to this reply, so bytes left in the buffer by a longer
        // earlier page are never printed.
        print_log_page(received(page, res));
    }
    // Returns the last command's result: the list's byte count when no page other than 0 was
    // listed, else the byte count of the last page.
    return res;
}
