// Names and units of log pages and their parameters, as the SCSI
// standards define them: data only (log_names_data.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace kro::scsi_utils {

struct LogPageName {
    std::uint8_t page;
    const char *name;
};

// A parameter of a page. A row with the page kAnyErrorCounterPage names
// the parameter on every error-counter page (write, read, read reverse,
// verify), which share their layout.
struct LogParamName {
    std::uint8_t page;
    std::uint16_t code;
    const char *name;
    const char *unit; // nullptr: a plain count
};

inline constexpr std::uint8_t kAnyErrorCounterPage = 0xFF;
inline constexpr std::uint8_t kErrorCounterPages[] = {0x02, 0x03, 0x04, 0x05};
inline constexpr std::uint8_t kTapeAlertPage = 0x2E;

std::span<const LogPageName> log_page_names();
std::span<const LogParamName> log_param_names();

} // namespace kro::scsi_utils
