// Lays out a model's fields into sense data, log pages, mode pages and the
// density report.
#include "vdrive/model_pages.h"

#include <algorithm>
#include <cstring>

#include "vdrive/attributes.h"
#include "vdrive/drive.h"
#include "vdrive/persona.h"

namespace kro::vdrive {
namespace {

// Maps a field's source to a number taken from the inputs. A constant field returns its own value.
// The cartridge texts give 0 here, because put_value fetches them through source_text instead.
uint64_t source_value(const Field &f, const ModelInputs &in) {
    switch (f.source) {
    case Source::constant:
        return f.value;
    case Source::remaining_bytes:
        return in.remaining_bytes;
    case Source::capacity_bytes:
        return in.capacity_bytes;
    case Source::written_bytes:
        return in.written_bytes;
    case Source::read_bytes:
        return in.read_bytes;
    case Source::write_errors:
        return in.write_errors;
    case Source::read_errors:
        return in.read_errors;
    case Source::blocks_moved:
        return in.blocks_moved;
    case Source::at_bot:
        return in.at_bot;
    case Source::no_tape:
        return in.no_tape;
    case Source::write_protected:
        return in.write_protected;
    case Source::past_early_warning:
        return in.past_early_warning;
    case Source::compression:
        return in.compression;
    case Source::partition:
        return in.partition;
    case Source::mount_partition:
        return in.mount_partition;
    case Source::ait_format:
        return in.ait_format;
    case Source::tape_alert:
        // TapeAlert flag n lives in bit n-1 of the 64-bit mask, so at 20 reads (tape_alerts >> 19)
        // & 1. Codes outside 1..64 yield 0, which also keeps the shift count below 64.
        return f.at >= 1 && f.at <= 64 ? (in.tape_alerts >> (f.at - 1)) & 1 : 0;
    case Source::cleaning_requested:
        return (in.tape_alerts >> (kTapeAlertCleanNow - 1)) & 1;
    case Source::medium_density:
        return in.medium_density;
    case Source::load_count:
        return in.load_count;
    case Source::life_written_bytes:
        return in.life_written_bytes;
    case Source::life_read_bytes:
        return in.life_read_bytes;
    case Source::cartridge_serial:
    case Source::cartridge_barcode:
    case Source::cartridge_maker:
        return 0;
    }
    return 0;
}

// Only the three cartridge sources have text. Every other source gives nullptr, which put_value
// writes as all blanks.
const char *source_text(const Field &f, const ModelInputs &in) {
    switch (f.source) {
    case Source::cartridge_serial:
        return in.cartridge_serial;
    case Source::cartridge_barcode:
        return in.cartridge_barcode;
    case Source::cartridge_maker:
        return in.cartridge_maker;
    default:
        return nullptr;
    }
}

// A divisor of 0 or 1 leaves the value unchanged; larger divisors truncate. For example, 5,500,000
// remaining bytes with divisor MB (1,000,000) reports 5.
uint64_t field_value(const Field &f, const ModelInputs &in) {
    const uint64_t v = source_value(f, in);
    return f.divisor > 1 ? v / f.divisor : v;
}

// Writes a big-endian number into `width` bytes, saturating at the largest
// value they hold.
void put_number(std::span<uint8_t> out, std::size_t at, std::size_t width, uint64_t v) {
    // Widths of 8 or more skip the clamp, since shifting by 64 bits is undefined. Width 3 clamps
    // to 0xFFFFFF, so 0x1000000 is written as FF FF FF.
    if (width < 8) {
        const uint64_t largest = (uint64_t{1} << (8 * width)) - 1;
        v = std::min(v, largest);
    }
    for (std::size_t i = 0; i < width; ++i)
        out[at + width - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// A field's value in `width` bytes at `at`: a number, or a blank-padded text.
void put_value(std::span<uint8_t> out, std::size_t at, const Field &f, const ModelInputs &in) {
    // A text is blank-filled first and then copied, with no terminator. "AB" in a width of 8
    // becomes 'A', 'B' and six spaces, and a null text leaves only blanks.
    if (!text_source(f.source)) {
        put_number(out, at, f.width, field_value(f, in));
        return;
    }
    const char *text = source_text(f, in);
    // The texts live in the drive's state file: never read past the width.
    const std::size_t n = text != nullptr ? strnlen(text, f.width) : 0;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), f.width, ' ');
    std::copy_n(text, n, out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Two-byte big-endian length: 0xFFF0 becomes FF F0. Bits above 16 are dropped.
void put_length(std::vector<uint8_t> &out, std::size_t at, std::size_t length) {
    out[at] = static_cast<uint8_t>(length >> 8);
    out[at + 1] = static_cast<uint8_t>(length);
}

} // namespace

// These three sources are the only text ones; every other source is packed as a number by
// put_number.
bool text_source(Source s) {
    return s == Source::cartridge_serial || s == Source::cartridge_barcode ||
           s == Source::cartridge_maker;
}

// Width 0 marks a bit field. The masked value is shifted and ORed into byte `at`, so several flags
// can share a byte, and the buffer must already be cleared. A field that would run past the buffer
// is silently skipped.
void put_field(std::span<uint8_t> out, const Field &f, const ModelInputs &in) {
    if (f.width == 0) {
        const uint64_t v = field_value(f, in);
        if (f.at < out.size())
            out[f.at] = static_cast<uint8_t>(out[f.at] | ((v & f.mask) << f.shift));
        return;
    }
    if (static_cast<std::size_t>(f.at) + f.width <= out.size())
        put_value(out, f.at, f, in);
}

ModelInputs model_inputs(Drive &drive) {
    const DriveState &s = drive.state();
    // A partition number at or past kMaxPartitions reads partition 0's state rather than indexing
    // past part[].
    const uint32_t p = s.partition < kMaxPartitions ? s.partition : 0;
    const PartitionState &part = s.part[p];
    const uint64_t capacity = drive.end_point();
    ModelInputs in{};
    in.no_tape = !s.loaded || s.faults.not_ready;
    // An empty drive has no tape to measure.
    in.capacity_bytes = in.no_tape ? 0 : capacity;
    // The tape left ahead of the head: what a write from here can still fill.
    uint64_t used = part.data_end;
    drive.bytes_before(s.position, used);
    // Clamped at 0, so a used count beyond the capacity reports no tape left instead of wrapping
    // around.
    in.remaining_bytes = in.capacity_bytes > used ? in.capacity_bytes - used : 0;
    in.written_bytes = s.counters.write_bytes;
    in.read_bytes = s.counters.read_bytes;
    in.write_errors = s.counters.write_corrected;
    in.read_errors = s.counters.read_corrected;
    in.blocks_moved = s.counters.write_blocks + s.counters.read_blocks;
    in.at_bot = s.position == 0;
    in.write_protected = s.write_protected != 0;
    // Uses the same used count as remaining_bytes, so both values describe the same point on the
    // tape.
    in.past_early_warning = used >= drive.early_warning_point();
    in.compression = s.compression != 0;
    in.partition = p;
    in.mount_partition = s.mount_partition;
    in.ait_format = s.ait_format;
    in.tape_alerts = s.faults.tape_alerts;
    in.medium_density = s.medium_density;
    in.load_count = s.cartridge.load_count;
    // Lifetime totals are the totals the cartridge brought in plus this mount's counters.
    in.life_written_bytes = s.cartridge.written_before + s.counters.write_bytes;
    in.life_read_bytes = s.cartridge.read_before + s.counters.read_bytes;
    in.cartridge_serial = s.cartridge.serial;
    in.cartridge_barcode = s.cartridge.barcode;
    in.cartridge_maker = s.cartridge.manufacturer;
    return in;
}

// Sense fields go into the caller's buffer in table order. Bit fields are ORed into whatever bytes
// the caller already put there.
void fill_vendor_sense(const ModelPages &m, const ModelInputs &in, std::span<uint8_t> sense) {
    for (const Field &f : m.sense)
        put_field(sense, f, in);
}

// Writes a 4-byte header: the page code, 0, and a two-byte length of the bytes that follow. Page
// 0x00 lists 0x00 itself and then each model page in table order; for kLtoLogs that is 6 codes,
// giving a length of 6. An unknown page returns false.
bool build_log_page(const ModelPages &m, const ModelInputs &in, uint8_t page,
                    std::vector<uint8_t> &out) {
    out.assign(4, 0);
    out[0] = page;
    if (page == 0x00) {
        out.push_back(0x00);
        for (const LogPageModel &l : m.logs)
            out.push_back(l.page);
        put_length(out, 2, out.size() - 4);
        return true;
    }
    const auto model = std::find_if(m.logs.begin(), m.logs.end(),
                                    [page](const LogPageModel &l) { return l.page == page; });
    if (model == m.logs.end())
        return false;
    // An empty page is just the header, with its length left at 0.
    if (model->damage == LogDamage::empty)
        return true;
    std::size_t last_param = 0;
    // Each parameter is a two-byte code taken from f.at, a control byte, a length byte equal to
    // f.width, and then the value. A width-4 parameter therefore adds 8 bytes.
    for (const Field &f : model->params) {
        last_param = out.size();
        const std::size_t at = out.size();
        out.resize(at + 4 + f.width);
        out[at] = static_cast<uint8_t>(f.at >> 8);
        out[at + 1] = static_cast<uint8_t>(f.at);
        // Disable save and target save: values kept by the drive; texts
        // are marked ASCII.
        out[at + 2] = text_source(f.source) ? 0x61 : 0x60;
        out[at + 3] = f.width;
        put_value(out, at + 4, f, in);
    }
    // The true length is written first; the damage modes then overwrite it. length_past_data
    // claims 0xFFF0 bytes, and param_past_end makes the last parameter claim 8 bytes beyond the
    // page. last_param is never 0 once a parameter exists, because the first one starts at 4.
    put_length(out, 2, out.size() - 4);
    if (model->damage == LogDamage::length_past_data)
        put_length(out, 2, 0xFFF0);
    if (model->damage == LogDamage::param_past_end && last_param != 0)
        out[last_param + 3] = static_cast<uint8_t>(out[last_param + 3] + 8);
    return true;
}

// Only the first model entry with this code is used. The page is 2 + length bytes, zeroed before
// the fields are ORed in; page 0x21 with length 14 gives 16 bytes.
bool build_mode_page(const ModelPages &m, const ModelInputs &in, uint8_t page,
                     std::vector<uint8_t> &out) {
    for (const ModePageModel &p : m.mode_pages) {
        if (p.page != page)
            continue;
        out.assign(2 + static_cast<std::size_t>(p.length), 0);
        out[0] = page;
        out[1] = p.length;
        for (const Field &f : p.fields)
            put_field(out, f, in);
        return true;
    }
    return false;
}

// Compares only the low six bits of byte 0, and the size must be exactly 2 + length. Fields are
// read back in the layout build_mode_page writes. For example, byte 3 of page 0x21 equal to 0x06
// reads as (0x06 >> 1) & 0x3F = 3.
bool select_mode_page(const ModelPages &m, std::span<const uint8_t> page,
                      VendorSettings &settings) {
    const auto model =
        std::find_if(m.mode_pages.begin(), m.mode_pages.end(),
                     [&page](const ModePageModel &p) { return p.page == (page[0] & 0x3F); });
    if (model == m.mode_pages.end() || page.size() != 2u + model->length)
        return false;
    for (const Field &f : model->fields) {
        uint64_t v = 0;
        if (f.width == 0) {
            if (f.at < page.size())
                v = (page[f.at] >> f.shift) & f.mask;
        } else if (static_cast<std::size_t>(f.at) + f.width <= page.size()) {
            for (std::size_t i = 0; i < f.width; ++i)
                v = v << 8 | page[f.at + i];
        }
        // Only these three sources change settings; all other fields are read and ignored. A field
        // outside the page reads as 0 and is still stored.
        if (f.source == Source::mount_partition)
            settings.mount_partition = static_cast<uint8_t>(v);
        else if (f.source == Source::ait_format)
            settings.ait_format = static_cast<uint8_t>(v);
        else if (f.source == Source::compression)
            settings.compression = v != 0;
    }
    return true;
}

// Only the first block-count field counts, clamped to three bytes. A capacity of 1,073,741,824
// bytes with a divisor of 16 KB gives 65,536. With no tape the capacity is 0, which gives 0.
uint32_t model_block_count(const ModelPages &m, const ModelInputs &in) {
    if (m.block_count.empty())
        return 0;
    const uint64_t v = field_value(m.block_count.front(), in);
    return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFF));
}

bool build_density_report(const ModelPages &m, const ModelInputs &in, std::vector<uint8_t> &out) {
    // The buffer must hold at least the 4-byte header. A length of 160 stores 158 (0x009E) in the
    // first two bytes.
    if (m.density_report_length < 4)
        return false;
    out.assign(m.density_report_length, 0);
    put_length(out, 0, out.size() - 2);
    for (const Field &f : m.density_report)
        put_field(out, f, in);
    return true;
}

} // namespace kro::vdrive
