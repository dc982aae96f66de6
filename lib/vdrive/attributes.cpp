// The cartridge memory: its identity, loads and life totals, and the
// attributes READ ATTRIBUTE returns, laid out from the persona's fields.
#include "vdrive/attributes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vdrive/drive.h"
#include "vdrive/model_pages.h"
#include "vdrive/persona.h"
#include "vdrive/scsi_layout.h"

namespace kro::vdrive {

namespace ra = read_attribute;

namespace {

// The generation mark a cartridge's barcode label ends in, by the density
// its drive records.
struct BarcodeSuffix {
    uint8_t density;
    const char *suffix;
};

// clang-format off
constexpr BarcodeSuffix kBarcodeSuffixes[] = {
    {0x40, "L1"}, {0x42, "L2"}, {0x44, "L3"}, {0x46, "L4"}, {0x58, "L5"},
    {0x5A, "L6"}, {0x5C, "L7"}, {0x5D, "M8"}, {0x5E, "L8"}, {0x60, "L9"},
};
// clang-format on

const char *barcode_suffix(uint8_t density) {
    // An unknown density gives an empty suffix, and the barcode is then just "K" and the padded
    // number.
    for (const BarcodeSuffix &b : kBarcodeSuffixes)
        if (b.density == density)
            return b.suffix;
    return "";
}

// Identifiers below kFirstHostAttribute get the read-only bit, and text sources get the ASCII
// format bit; a field at 0x0401 with a text source gives 0x81.
uint8_t attribute_format(const Field &f) {
    return static_cast<uint8_t>((f.at < ra::kFirstHostAttribute ? ra::kReadOnly : 0) |
                                (text_source(f.source) ? ra::kFormatAscii : 0));
}

} // namespace

// Resets the whole cartridge record, life totals included. load_count starts at 1 because creation
// counts as the first load. Drive 7 gives serial "VC000007" and barcode "K00007" plus the
// density's suffix.
void init_cartridge(DriveState &s, int drive_number) {
    Cartridge &c = s.cartridge;
    c = Cartridge{};
    std::snprintf(c.serial, sizeof c.serial, "VC%06d", drive_number);
    std::snprintf(c.barcode, sizeof c.barcode, "K%05d%s", drive_number,
                  barcode_suffix(s.medium_density));
    std::snprintf(c.manufacturer, sizeof c.manufacturer, "KRO");
    c.load_count = 1;
}

// Only a tape not already in counts a load and moves to its mount partition at position 0; loading
// a loaded tape changes nothing.
void load_cartridge(DriveState &s) {
    if (!s.loaded) {
        s.cartridge.load_count += 1;
        s.partition = mount_partition_of(s);
        s.position = 0;
    }
    s.loaded = 1;
}

// Must run exactly once before each counter reset, since a second call would add the same bytes
// again.
void keep_cartridge_totals(DriveState &s) {
    s.cartridge.written_before += s.counters.write_bytes;
    s.cartridge.read_before += s.counters.read_bytes;
}

bool has_cartridge_memory(const Persona &p) {
    const ModelPages *m = model_pages(p);
    return m != nullptr && !m->attributes.empty();
}

AttributeReply read_attributes(Drive &d, std::span<const uint8_t> cdb, std::vector<uint8_t> &out) {
    const ModelPages *m = model_pages(d.persona());
    if (m == nullptr || cdb.size() < ra::kCdbLength)
        return AttributeReply::invalid_field;
    const DriveState &s = d.state();
    const uint8_t action = cdb[ra::kServiceAction] & ra::kServiceActionMask;
    const uint32_t partition = cdb[ra::kPartition];
    const uint16_t first = static_cast<uint16_t>(scsi::get_be(&cdb[ra::kFirstAttribute], 2));
    // Only volume 0 and a partition the tape has are accepted.
    if (cdb[ra::kVolume] != 0 || partition >= s.partitions)
        return AttributeReply::invalid_field;

    // The capacity attributes are those of the partition asked for.
    ModelInputs in = model_inputs(d);
    const PartitionState &part = s.part[partition];
    in.capacity_bytes = in.no_tape ? 0 : part.capacity;
    // Remaining is 0 when data_end is at or past the capacity, so the unsigned subtraction never
    // wraps.
    in.remaining_bytes = in.capacity_bytes > part.data_end ? in.capacity_bytes - part.data_end : 0;

    out.assign(ra::kReplyHeader, 0);
    switch (action) {
    case ra::kAttributeValues:
        // Values from the first attribute asked for on, which must exist.
        if (std::none_of(m->attributes.begin(), m->attributes.end(),
                         [first](const Field &f) { return f.at == first; }))
            return AttributeReply::invalid_field;
        // Entries follow the model's order, skipping identifiers below first. Each entry is a
        // 5-byte header then the value.
        for (const Field &f : m->attributes) {
            if (f.at < first)
                continue;
            const std::size_t at = out.size();
            out.resize(at + ra::kAttributeHeader + f.width);
            scsi::put_be(&out[at], 2, f.at);
            out[at + 2] = attribute_format(f);
            scsi::put_be(&out[at + 3], 2, f.width);
            // put_field writes at value.at within the span it is given. The copy moves that offset
            // to just past this entry's header, on a span starting at the entry.
            Field value = f;
            value.at = static_cast<uint16_t>(ra::kAttributeHeader);
            put_field(std::span<uint8_t>(out).subspan(at), value, in);
        }
        break;
    case ra::kAttributeList:
    case ra::kSupportedAttributes:
        // The lists ignore first and give every identifier.
        for (const Field &f : m->attributes) {
            out.resize(out.size() + 2);
            scsi::put_be(&out[out.size() - 2], 2, f.at);
        }
        break;
    default:
        return AttributeReply::invalid_field;
    }
    // AVAILABLE DATA counts everything after its own 4 bytes and is set before the cut, so a short
    // allocation still learns the full size. Values of widths 8 and 4 give 4 + 13 + 9 = 26 bytes
    // and AVAILABLE DATA 22.
    scsi::put_be(out.data(), 4, out.size() - ra::kReplyHeader);
    out.resize(std::min<std::size_t>(out.size(), scsi::get_be(&cdb[ra::kAllocation], 4)));
    return AttributeReply::ok;
}

// Each comma-separated item must be 1 or 2 digits from 1 to 64, and flag n sets bit n-1, so "1,20"
// gives 0x80001. An empty item, as in "" or "3,,", rejects the whole text; mask changes only on
// success.
bool parse_tape_alerts(const std::string &text, uint64_t &mask) {
    if (text == "none") {
        mask = 0;
        return true;
    }
    uint64_t raised = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string flag = text.substr(at, comma == std::string::npos ? comma : comma - at);
        if (flag.empty() || flag.size() > 2 ||
            flag.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int n = std::stoi(flag);
        if (n < 1 || n > 64)
            return false;
        raised |= uint64_t{1} << (n - 1);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    mask = raised;
    return true;
}

// Mask 0x80001 gives "1,20"; an empty mask gives an empty string, not "none".
std::string tape_alert_text(uint64_t mask) {
    std::string text;
    for (int n = 1; n <= 64; ++n)
        if ((mask >> (n - 1)) & 1)
            text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

} // namespace kro::vdrive
