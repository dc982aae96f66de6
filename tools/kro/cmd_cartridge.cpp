// kro cartridge DEV: what the cartridge in the drive remembers of itself:
// its serial number, barcode and maker, the format it is written in, and
// how often it was loaded, written and read.
#include "command.h"
#include "text.h"

namespace kro::cli {
namespace {

void print(const Json &b, std::FILE *out) {
    Lines lines;
    lines.add("device", b["device"].get<std::string>());
    if (b["memory"] == false) {
        lines.add("cartridge", b["loaded"] == true    ? "no cartridge memory was read"
                               : b["loaded"] == false ? "no tape"
                                                      : "unknown");
        lines.print(out);
        return;
    }
    lines.add("serial", value_text(b["serial"]));
    lines.add("barcode", value_text(b["barcode"]));
    lines.add("manufacturer", value_text(b["manufacturer"]));
    const Json &f = b["format"];
    lines.add("format", density_text(f));
    lines.add("loads", value_text(b["load_count"]));
    lines.add("written", megabytes_text(b["written_mb"]) + " in the cartridge's life");
    lines.add("read", megabytes_text(b["read_mb"]) + " in the cartridge's life");
    lines.print(out);
}

Report cartridge(const std::string &device) {
    Drive drive(device);
    Statistics stats(drive);
    constexpr int kMemory[] = {KRO_CM_SERIAL,     KRO_CM_BARCODE,    KRO_CM_MANUFACTURER,
                               KRO_CM_FORMAT,     KRO_CM_LOAD_COUNT, KRO_CM_MB_WRITTEN,
                               KRO_CM_MB_READ};
    // Without a tape there is no cartridge, whatever a drive still reports.
    const Json loaded = tape_loaded(drive, stats);
    bool memory = false;
    for (int n : kMemory)
        memory = memory || (loaded == true && stats.text(n) != nullptr);
    const auto field = [&](Json value) { return memory ? value : Json(nullptr); };
    Json body = {
        {"device", drive.node()},
        {"loaded", loaded},
        {"memory", memory},
        {"serial", field(stats.string(KRO_CM_SERIAL))},
        {"barcode", field(stats.string(KRO_CM_BARCODE))},
        {"manufacturer", field(stats.string(KRO_CM_MANUFACTURER))},
        {"format", density(drive, field(stats.number(KRO_CM_FORMAT)))},
        {"load_count", field(stats.number(KRO_CM_LOAD_COUNT))},
        {"written_mb", field(stats.number(KRO_CM_MB_WRITTEN))},
        {"read_mb", field(stats.number(KRO_CM_MB_READ))},
    };
    return {body, print};
}

} // namespace

Runner define_cartridge(CLI::App &sub) { return device_subcommand(sub, cartridge); }

} // namespace kro::cli
