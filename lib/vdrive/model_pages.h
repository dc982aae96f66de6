// The model-specific replies of a virtual drive: vendor sense bytes, log
// pages, vendor mode pages and the density report.
//
// A model's replies are data: lists of fields, each saying where in a reply
// a value goes and which of the drive's counters or states it shows, in
// which unit. The builders below know no model; they lay out whatever
// fields the persona lists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vdrive/state.h"

namespace kro::vdrive {

struct Persona;

// What a field shows. Byte amounts are bytes; a field's divisor turns them
// into the model's unit.
enum class Source : uint8_t {
    constant,           // Field::value
    remaining_bytes,    // tape left ahead of the head in the current partition
    capacity_bytes,     // size of the current partition
    written_bytes,      // data written since the drive was created
    read_bytes,         // data read
    write_errors,       // corrected errors while writing
    read_errors,        // corrected errors while reading
    blocks_moved,       // blocks written and read
    at_bot,             // 1 at the beginning of the current partition
    no_tape,            // 1 when the drive holds no ready tape
    write_protected,    // 1 when the tape is write protected
    past_early_warning, // 1 once the head has reached the early-warning zone
    compression,        // 1 when compression is on
    partition,          // current partition
    mount_partition,    // partition a load goes to; a MODE SELECT of the page sets it
    ait_format,         // AIT format flags; a MODE SELECT of the page sets them
    tape_alert,         // 1 when the TapeAlert flag numbered by the field's `at` is raised
    cleaning_requested, // 1 when the TapeAlert flag "clean now" is raised
    medium_density,     // density the tape is recorded in
    load_count,         // times the cartridge was loaded
    life_written_bytes, // data written to the cartridge in its life
    life_read_bytes,    // data read from it in its life
    // ASCII, left-aligned and padded with blanks to the field's width:
    cartridge_serial,
    cartridge_barcode,
    cartridge_maker,
};

// One value in a reply. For sense data, mode pages and the density report
// `at` is the byte offset in the reply; in a log page it is the parameter
// code, in the cartridge memory the attribute identifier. A field of
// `width` 0 is a bit field: (value & mask) << shift is or-ed into the byte
// at `at`.
struct Field {
    uint16_t at;
    uint8_t width; // bytes, big-endian; 0 for a bit field
    uint8_t mask;
    uint8_t shift;
    Source source;
    uint64_t divisor; // 0 or 1: the value as is
    uint64_t value;   // for Source::constant
};

// How a model's log page is broken, for drives that answer nonsense.
enum class LogDamage : uint8_t {
    none,
    length_past_data, // the page length claims more than any reply holds
    param_past_end,   // the last parameter's length runs past the page end
    empty,            // the page carries no parameters (page length 0)
};

// A log page: its code and parameters, in order.
struct LogPageModel {
    uint8_t page;
    std::span<const Field> params;
    LogDamage damage = LogDamage::none;
};

// A mode page the generic emulation does not know: its code, its length
// (bytes after the two-byte page header) and its fields, with offsets
// counted from the start of the page.
struct ModePageModel {
    uint8_t page;
    uint8_t length;
    std::span<const Field> fields;
};

// Everything model-specific a persona answers beyond the generic replies.
struct ModelPages {
    std::span<const Field> sense;       // bytes 18-31 of a 32-byte REQUEST SENSE
    std::span<const LogPageModel> logs; // listed in this order by page 0x00
    std::span<const ModePageModel> mode_pages;
    std::span<const Field> block_count; // MODE SENSE block descriptor count (one field)
    uint16_t density_report_length;     // REPORT DENSITY SUPPORT bytes; 0: not supported
    std::span<const Field> density_report;
    std::span<const Field> attributes = {}; // READ ATTRIBUTE; empty: no cartridge memory
};

// Values the fields draw from, taken from the drive's state once per reply.
struct ModelInputs {
    uint64_t remaining_bytes, capacity_bytes;
    uint64_t written_bytes, read_bytes, write_errors, read_errors, blocks_moved;
    bool at_bot, no_tape, write_protected, past_early_warning, compression;
    uint32_t partition, mount_partition, ait_format;
    uint64_t tape_alerts, load_count, life_written_bytes, life_read_bytes, medium_density;
    const char *cartridge_serial, *cartridge_barcode, *cartridge_maker; // in the drive's state
};

// Whether a field shows text.
bool text_source(Source s);

// Lays out fields: a number big-endian in `width` bytes (saturating), a text
// blank-padded; fields that do not fit are skipped.
void put_field(std::span<uint8_t> out, const Field &f, const ModelInputs &in);

class Drive;
ModelInputs model_inputs(Drive &drive);

// Fills the vendor bytes of a REQUEST SENSE reply of any length (fields
// outside `sense` are skipped).
void fill_vendor_sense(const ModelPages &m, const ModelInputs &in, std::span<uint8_t> sense);

// A log page as LOG SENSE returns it (header and parameters); page 0x00 is
// the list of the model's pages. False when the model lacks the page.
bool build_log_page(const ModelPages &m, const ModelInputs &in, uint8_t page,
                    std::vector<uint8_t> &out);

// A vendor mode page (page code, page length, fields). False when the model
// lacks it.
bool build_mode_page(const ModelPages &m, const ModelInputs &in, uint8_t page,
                     std::vector<uint8_t> &out);

// The drive settings a vendor mode page can carry.
struct VendorSettings {
    uint8_t mount_partition, ait_format, compression;
};

// Takes the settable fields of a vendor mode page sent with MODE SELECT
// (page code, page length, fields) into `settings`. False when the model
// lacks the page or the page's length is not the model's.
bool select_mode_page(const ModelPages &m, std::span<const uint8_t> page, VendorSettings &settings);

// The block count of the MODE SENSE block descriptor; 0 when the model
// reports none.
uint32_t model_block_count(const ModelPages &m, const ModelInputs &in);

// The REPORT DENSITY SUPPORT reply. False when the model lacks it.
bool build_density_report(const ModelPages &m, const ModelInputs &in, std::vector<uint8_t> &out);

// The personas of the drive models, with their model data.
std::span<const Persona> model_personas();

// The model data of a persona; nullptr for personas without any.
const ModelPages *model_pages(const Persona &p);

} // namespace kro::vdrive
