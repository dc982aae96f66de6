// `kro_vdrive set`: the operator's switches on a drive, one row per key.
#include "vdrive/vdrive.h"

#include "vdrive/attributes.h"
#include "vdrive/drive.h"
#include "vdrive/st_eof_state.h"

#include <cstdlib>
#include <cstring>

namespace kro::vdrive {

namespace {

// Only plain decimal digits pass, so signs, spaces and the empty string fail; with at most 19
// digits the value stays below 2^64 and strtoull cannot overflow. Leading zeros are accepted, so
// "007" gives 7.
bool parse_u64(const std::string &v, uint64_t &out) {
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 19)
        return false;
    out = std::strtoull(v.c_str(), nullptr, 10);
    return true;
}

// Only the exact strings "0" and "1" pass; "01" or "true" fail and leave `out` unchanged.
bool parse_flag(const std::string &v, uint8_t &out) {
    if (v == "0" || v == "1") {
        out = v == "1";
        return true;
    }
    return false;
}

// FILE,BLOCK or "none".
bool parse_place(const std::string &v, int64_t &file, int64_t &block) {
    // "none" sets both file and block to -1.
    if (v == "none") {
        file = block = -1;
        return true;
    }
    size_t comma = v.find(',');
    uint64_t f = 0, b = 0;
    // "3,12" gives file 3 and block 12. "3," fails because its empty half fails parse_u64, and
    // "3,1,2" fails because "1,2" holds a non-digit. Nineteen digits can exceed INT64_MAX, so that
    // bound is checked separately.
    if (comma == std::string::npos || !parse_u64(v.substr(0, comma), f) ||
        !parse_u64(v.substr(comma + 1), b) || f > INT64_MAX || b > INT64_MAX)
        return false;
    file = static_cast<int64_t>(f);
    block = static_cast<int64_t>(b);
    return true;
}

// Putting a tape in: the drive reports the change once, and st has not yet
// seen the tape, so its position is unknown.
bool load(DriveState &s, const std::string &) {
    // The cartridge is loaded before the partition is chosen. st's record is then rebuilt with
    // file and block -1, keeping only the soft error count from before.
    load_cartridge(s);
    s.unit_attention = 1;
    s.partition = mount_partition_of(s);
    s.position = 0;
    s.st = StState{-1, -1, 0, 0, s.medium_density, 0, {}, s.st.soft_errors, 0};
    return true;
}

bool unload(DriveState &s, const std::string &) {
    // The loaded flag and position are cleared, st's file and block become unknown, and its EOF
    // state takes a Repositioned event.
    s.loaded = 0;
    s.position = 0;
    s.st.file = s.st.block = -1;
    apply_eof_event(s.st, StEvent::Repositioned);
    return true;
}

bool protect(DriveState &s, const std::string &v) { return parse_flag(v, s.write_protected); }
bool not_ready(DriveState &s, const std::string &v) { return parse_flag(v, s.faults.not_ready); }
bool busy(DriveState &s, const std::string &v) { return parse_flag(v, s.faults.busy); }
bool unit_attention(DriveState &s, const std::string &v) { return parse_flag(v, s.unit_attention); }
bool read_error(DriveState &s, const std::string &v) {
    return parse_place(v, s.faults.read_error_file, s.faults.read_error_block);
}
bool write_error(DriveState &s, const std::string &v) {
    return parse_place(v, s.faults.write_error_file, s.faults.write_error_block);
}
bool error_kind(DriveState &s, const std::string &v) {
    // Any word other than these two is rejected; "medium" clears the hardware flag.
    if (v != "medium" && v != "hardware")
        return false;
    s.faults.hardware_error = v == "hardware";
    return true;
}
bool recoveries(DriveState &s, const std::string &v) {
    uint64_t every = 0;
    // Values above UINT32_MAX are rejected so that the cast keeps the number; "4294967296" fails.
    if (!parse_u64(v, every) || every > UINT32_MAX)
        return false;
    s.faults.recovered_every = static_cast<uint32_t>(every);
    return true;
}
bool early_warning(DriveState &s, const std::string &v) {
    return parse_u64(v, s.faults.early_warning_at);
}
bool end(DriveState &s, const std::string &v) { return parse_u64(v, s.faults.end_at); }
bool tape_alerts(DriveState &s, const std::string &v) {
    return parse_tape_alerts(v, s.faults.tape_alerts);
}
bool corrupt_reply(DriveState &s, const std::string &v) {
    // clang-format off
    static constexpr const char *kModes[] = {"off", "truncate", "garble"};
    // clang-format on
    for (uint8_t i = 0; i < std::size(kModes); ++i)
        if (v == kModes[i]) {
            s.faults.corrupt_reply = i;
            return true;
        }
    return false;
}

// takes_value says whether the key must be written as key=value; apply changes a DriveState and
// returns false on a bad value.
struct Setting {
    const char *key;
    bool takes_value;
    bool (*apply)(DriveState &, const std::string &);
};

// clang-format off
constexpr Setting kSettings[] = {
    {"load",           false, load},
    {"unload",         false, unload},
    {"protect",        true,  protect},
    {"not-ready",      true,  not_ready},
    {"busy",           true,  busy},
    {"read-error",     true,  read_error},
    {"write-error",    true,  write_error},
    {"error-kind",     true,  error_kind},
    {"recoveries",     true,  recoveries},
    {"early-warning",  true,  early_warning},
    {"end",            true,  end},
    {"corrupt-reply",  true,  corrupt_reply},
    {"unit-attention", true,  unit_attention},
    {"tapealert",      true,  tape_alerts},
};
// clang-format on

} // namespace

std::string apply_setting(const std::string &dir, int n, const std::string &setting) {
    // A single setting goes through the same all-or-nothing path.
    return apply_settings(dir, n, {setting});
}

std::string apply_settings(const std::string &dir, int n,
                           const std::vector<std::string> &settings) {
    // Every setting is checked on a copy of the record before the drive
    // changes: one bad setting leaves the drive as it was.
    struct Parsed {
        const Setting *row;
        std::string value;
    };
    std::vector<Parsed> parsed;
    for (const std::string &setting : settings) {
        // The key is everything before the first '=' and the value is everything after it.
        // "protect=" yields an empty value, which passes the value check here but is then rejected
        // by protect.
        size_t eq = setting.find('=');
        std::string key = setting.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : setting.substr(eq + 1);
        const Setting *row = nullptr;
        for (const Setting &s : kSettings)
            if (key == s.key)
                row = &s;
        if (row == nullptr)
            return "unknown setting " + key;
        // "load=1" fails because load takes no value, and a bare "protect" fails because it needs
        // one.
        if (row->takes_value != (eq != std::string::npos))
            return row->takes_value ? "setting " + key + " needs a value"
                                    : "setting " + key + " takes no value";
        parsed.push_back({row, value});
    }
    // Unknown keys and misplaced values are reported before the drive is locked. An empty string
    // means every setting was kept.
    return with_locked_drive(dir, n, [&](Drive &d) -> std::string {
        // A drive whose records this process cannot write is a private
        // snapshot: a setting would be lost with it.
        if (d.snapshot())
            return d.name() + ": cannot keep settings: " + std::strerror(d.snapshot_reason());
        // Settings apply in the given order, so later ones see earlier ones: "load" followed by
        // "unit-attention=0" leaves unit_attention at 0.
        DriveState copy = d.state();
        for (const Parsed &p : parsed)
            if (!p.row->apply(copy, p.value))
                return "bad value for " + std::string(p.row->key) + ": " + p.value;
        d.state() = copy;
        return "";
    });
}

} // namespace kro::vdrive
