// kro status DEV: the state the drive is in: a tape loaded and ready,
// where the tape stands, write protection, density, block size,
// compression, and whether another holder has the drive.
#include "command.h"
#include "text.h"

namespace kro::cli {
namespace {

Json known(long n) { return n >= 0 ? Json(n) : Json(nullptr); }

Report status(const std::string &device) {
    Drive drive(device);
    const kro_status_record &st = drive.status();
    const bool busy = drive.busy();
    Statistics stats(drive);

    const Json loaded_or_unknown = tape_loaded(drive, stats);
    const bool loaded = loaded_or_unknown == true;
    const int compression = loaded ? kro_get_compression(drive.get()) : -1;
    const Json mount_partition = stats.number(KRO_MOUNT_PART);
    const long partition = loaded && mount_partition.is_number() ? mount_partition.get<long>() : -1;
    // The tape driver counts files and blocks only while the tape moves
    // through it: commands sent through the generic SCSI node move it
    // unseen. A count kept in another partition than the one the drive
    // stands in is certainly out of date.
    const bool driver_counts = !busy && partition >= 0 && st.partition == partition;
    Json position = nullptr;
    if (loaded)
        position = {
            {"partition", known(partition)},
            {"logical_block", stats.number(KRO_BLOC_LOC)},
            {"at_beginning", stats.flag(KRO_BOT)},
            {"at_end", stats.flag(KRO_PEOT)},
            {"file", driver_counts ? known(st.file) : Json(nullptr)},
            {"block", driver_counts ? known(st.block) : Json(nullptr)},
        };
    Json body = {
        {"device", drive.node()},
        {"busy", busy},
        {"loaded", loaded_or_unknown},
        {"ready", stats.flag(KRO_READY)},
        {"position", position},
        {"write_protected", loaded ? stats.flag(KRO_WRITE_PROT) : Json(nullptr)},
        {"density", loaded ? density(drive, stats.number(KRO_DENSITY)) : Json(nullptr)},
        {"block_size", loaded ? stats.number(KRO_BLOCK_SIZE) : Json(nullptr)},
        {"compression", compression >= 0 ? Json(compression == 1) : Json(nullptr)},
    };
    return {body, [](const Json &b, std::FILE *out) {
                Lines lines;
                lines.add("device", b["device"].get<std::string>());
                lines.add("busy", b["busy"] == true ? "yes, another holder has the drive" : "no");
                const Json &loaded = b["loaded"];
                lines.add("tape", loaded.is_null() ? "unknown"
                                  : loaded == true ? (b["ready"] == true ? "loaded, ready" : "loaded, not ready")
                                                   : "none");
                if (const Json &p = b["position"]; !p.is_null()) {
                    std::string at = "partition " + value_text(p["partition"]) +
                                     ", logical block " + value_text(p["logical_block"]);
                    if (p["at_beginning"] == true)
                        at += ", at the beginning";
                    if (p["at_end"] == true)
                        at += ", at the end";
                    lines.add("position", at);
                    lines.add("driver's count", "file " + value_text(p["file"]) + ", block " +
                                                    value_text(p["block"]));
                    lines.add("write protected", value_text(b["write_protected"]));
                    const Json &d = b["density"];
                    lines.add("density", density_text(d));
                    lines.add("block size", b["block_size"] == 0
                                                ? "variable"
                                                : value_text(b["block_size"]) + " bytes");
                    lines.add("compression", b["compression"].is_null()
                                                 ? "unknown"
                                                 : b["compression"] == true ? "on" : "off");
                }
                lines.print(out);
            }};
}

} // namespace

Runner define_status(CLI::App &sub) { return device_subcommand(sub, status); }

} // namespace kro::cli
