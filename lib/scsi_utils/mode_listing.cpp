// The mode-page printout: every mode page the drive has, with the mode
// header and block descriptors, dumped page by page.
#include <algorithm>
#include <array>
#include <cstdio>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/scsi_utils.h"
#include "scsi_utils/listings.h"

namespace kro::scsi_utils {

// Prints the mode header, then the block descriptors, then each page. Every step is bounded by
// both the announced data length and the bytes received.
bool print_mode_data(std::span<const std::uint8_t> data) {
    using namespace mode;
    // A data length of 3 or less announces nothing past the header, so nothing is printed.
    if (data.size() <= kDataLength || data[kDataLength] <= 3)
        return false;
    std::array<std::uint8_t, kHeaderLength> header{};
    // Copying into a zeroed header makes the missing fields of a short reply print as zero.
    std::copy_n(data.begin(), std::min(data.size(), kHeaderLength), header.begin());
    std::printf("Header:\n length %#x, med type %#x, dev spcfc %#x, blk desc len %#x\n",
                header[kDataLength], header[kMediumType], header[kDeviceSpecific],
                header[kBlockDescriptorLength]);

    // What follows the header: as long as the data length says, but never
    // more than arrived.
    const std::size_t announced = header[kDataLength] - 3u;
    // `last(0)` gives an empty span when nothing arrived past the header.
    std::span<const std::uint8_t> rest =
        data.size() > kHeaderLength ? data.subspan(kHeaderLength) : data.last(0);
    // With a data length of 0x1B, 24 bytes are announced. If 30 arrived past the header, only
    // those 24 are walked.
    rest = rest.first(std::min(rest.size(), announced));

    // The descriptor length counts bytes and drops by one descriptor size per pass. The loop also
    // stops as soon as fewer than a whole descriptor remain.
    int descriptors = header[kBlockDescriptorLength];
    if (descriptors != 0) {
        std::printf("Block Descriptors:\n ");
        while (descriptors > 0 && rest.size() >= kBlockDescriptorSize) {
            hprint(rest.data(), kBlockDescriptorSize, kBlockDescriptorSize, 1, 0);
            rest = rest.subspan(kBlockDescriptorSize);
            descriptors -= static_cast<int>(kBlockDescriptorSize);
        }
    }
    // A page is shown only when at least one byte follows its header; the page length is byte 1
    // and the masked code is byte 0.
    while (rest.size() > kPageHeader) {
        const std::size_t length = rest[1];
        std::printf("Page %#x, length %#x:\n ", rest[0] & kPageCodeMask, rest[1]);
        // A page claiming more than remains is clipped, and the next step then empties `rest`.
        const std::size_t shown = std::min(length, rest.size() - kPageHeader);
        hprint(rest.data() + kPageHeader, static_cast<int>(shown), 20, 1, 0);
        rest = rest.subspan(kPageHeader + shown);
    }
    return true;
}

} // namespace kro::scsi_utils

// Returns 1 when the reply holds nothing beyond its header. Otherwise it returns the byte count
// received, or the failure of the command.
extern "C" int kro_modesense(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_modesense")) < 0)
        return -1;
    KRO_TRACE(2, "Entering kro_modesense\n");
    KRO_TRACE(3, "Using SCSI Mode sense 0x3f page to get all mode sense\n");
    using kro::scsi_utils::kModeSense;
    std::array<std::uint8_t, kModeSense.reply_len> data{};
    const int res = kro::scsi_utils::send(d, kModeSense, kModeSense.cdb, data.data());
    if (res < 0)
        return res;
    if (!kro::scsi_utils::print_mode_data(kro::scsi_utils::received(data, res)))
        return 1;
    return res;
}
