// Pure decoders of the drive replies the statistics collection reads.
//
// Each decoder takes the bytes a query actually received and writes
// statistics into a Collected record. None of them reads outside the span
// it is given: a reply too short for the fields it must carry, or one whose
// own length fields do not fit the bytes received, is refused as a whole
// (the decoder returns false and stores nothing), and the collection counts
// it as a failed query.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kro/stats.h"

namespace kro::collect {

using Bytes = std::span<const std::uint8_t>;

inline constexpr int kNumStats = KRO_NUM_STATS;

// The statistics of one collection, by number; absent until set.
class Collected {
  public:
    void set(int n, std::string text);
    void set_flag(int n, bool on) { set(n, on ? "1" : "0"); }
    void set_int(int n, long long v);
    void set_double(int n, double v); // "%.0f", or "%g" above 1e127
    void clear(int n) { slots_.at(static_cast<std::size_t>(n)).reset(); }

    bool has(int n) const { return slots_.at(static_cast<std::size_t>(n)).has_value(); }
    const std::string *get(int n) const;
    // Present and reading as a non-zero number.
    bool nonzero(int n) const;

  private:
    std::array<std::optional<std::string>, kNumStats> slots_;
};

// Whether a product identifier fits a model pattern ('?' any character).
bool model_matches(std::string_view pattern, std::string_view prod_id);

// Big-endian unsigned number of `width` bytes at `offset`; the caller has
// checked that the bytes are there.
std::uint64_t be(Bytes b, std::size_t offset, std::size_t width);

// Text of a fixed-width ASCII field: ends at a NUL, trailing blanks removed,
// bytes that are not printable ASCII shown as '?' so that a value never
// breaks the line-oriented dump it may travel in.
std::string ascii_field(Bytes b, std::size_t offset, std::size_t width);

// ---- Sense data -----------------------------------------------------------

// 18-byte REQUEST SENSE: sense key and its name, flag bits, ASC/ASCQ and
// what the known ASC/ASCQ pairs mean.
bool decode_short_sense(Bytes reply, Collected &out);

// Operation-word bits that select the decodings of the 32-byte sense.
struct ExtendedSenseLayouts {
    bool exabyte, exabyte_retries, dlt, ait;
};

// 32-byte REQUEST SENSE in the vendor layouts selected. Returns the
// remaining-tape value the Exabyte layout gave (scaled by model), if any.
bool decode_extended_sense(Bytes reply, const ExtendedSenseLayouts &layouts,
                           std::string_view prod_id, int data_direction, Collected &out,
                           std::optional<double> &exabyte_remaining);

// ---- INQUIRY ----------------------------------------------------------------

struct InquiryResult {
    std::string product; // trimmed product identification
    int scsi_level;      // low two bits of the version byte
};

bool decode_inquiry(Bytes reply, Collected &out, InquiryResult &result);
bool decode_serial_number(Bytes reply, Collected &out);

// ---- MODE SENSE -------------------------------------------------------------

struct ModeResult {
    int density_code;
    double block_count; // scaled by model, truncated
};

// Header and block descriptor. When `exabyte_remaining` holds a value the
// tape used is derived from it (minus 1279 blocks with `count_adjust`).
bool decode_mode_header(Bytes reply, std::string_view prod_id, int data_direction,
                        const std::optional<double> &exabyte_remaining, bool count_adjust,
                        Collected &out, ModeResult &result);
bool decode_mode_page_0f(Bytes reply, Collected &out);
bool decode_mode_page_10(Bytes reply, Collected &out);
bool decode_mode_page_20(Bytes reply, Collected &out);
bool decode_mode_page_21(Bytes reply, Collected &out);

// ---- READ POSITION ------------------------------------------------------------

bool decode_read_position(Bytes reply, Collected &out, int &partition);

// ---- LOG SENSE ------------------------------------------------------------------

// Page codes of the supported-pages list, as many as were received.
std::vector<std::uint8_t> decode_log_page_list(Bytes reply);

// One parameter of a log page.
struct LogParam {
    std::uint16_t code;
    Bytes value;
};

// A log page checked once: its header and every parameter lie within the
// bytes received and within the page's own length.
class LogPage {
  public:
    // Empty optional for a malformed page: shorter than its header, a page
    // length past the data received, a zero page length, a page code that
    // is not the one asked for, or a parameter running past the page end.
    static std::optional<LogPage> parse(Bytes reply, std::uint8_t expected_page);

    std::uint8_t first_byte() const { return first_byte_; }
    Bytes data() const { return page_; } // header and parameters
    const std::vector<LogParam> &params() const { return params_; }
    const LogParam *find(std::uint16_t code) const;

  private:
    std::uint8_t first_byte_ = 0;
    Bytes page_;
    std::vector<LogParam> params_;
};

// Finds parameter `param`, stores value / divisor as statistic `stat` and
// returns it; nothing (and nothing stored) when the page lacks the
// parameter. Page 0x32 keeps all but its first two parameters unstored.
std::optional<double> decrypt_ls(Collected &out, const LogPage &page, int param, int stat,
                                 double divisor);

// Value / divisor of parameter `param`, nothing when the page lacks it.
std::optional<double> log_value(const LogPage &page, int param, double divisor);

// Whether the collection fetches a page the drive lists: a page of the
// page table. Every such page is asked for, and its failure counts, whatever
// the model.
bool log_page_fetched(std::uint8_t page_code);

// Whether a fetched page is decoded: for this model, and while its statistic
// is still wanted.
bool log_page_wanted(std::uint8_t page_code, std::string_view prod_id, const Collected &out);

// Decodes one fetched page by the page tables. Returns false for a page
// that cannot be decoded; `wants_density_report` asks the caller to send
// REPORT DENSITY SUPPORT next.
bool decode_log_page(std::uint8_t page_code, Bytes reply, Collected &out,
                     bool &wants_density_report);

// Whether the drive's operation word asks for a log page laid out as the
// standards define it (sequential access 0x0C, volume statistics 0x17,
// TapeAlert 0x2E), whatever the model.
bool standard_page_wanted(std::uint8_t page_code, long word);

// Decodes such a page into the statistics its parameters name. False for a
// page that cannot be decoded.
bool decode_standard_page(std::uint8_t page_code, Bytes reply, Collected &out);

// ---- READ ATTRIBUTE ---------------------------------------------------------------

// Attribute values: the cartridge statistics. Attributes the allocation
// length cut off are left out. False for a reply shorter than its header.
bool decode_attributes(Bytes reply, Collected &out);

// ---- REPORT DENSITY SUPPORT -----------------------------------------------------

// REPORT DENSITY SUPPORT: reply length for a model, and the capacity.
int density_report_length(std::string_view prod_id);
bool decode_density_report(Bytes reply, std::string_view prod_id, Collected &out);

} // namespace kro::collect
