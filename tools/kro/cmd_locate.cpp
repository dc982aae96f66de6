// kro locate DEV BLOCK [--partition P]: moves the tape to a logical block,
// in another partition if asked, in one command; then shows where the
// drive says the tape stands.
#include <limits>
#include <memory>

#include "command.h"
#include "text.h"

namespace kro::cli {
namespace {

struct Options {
    std::string device;
    int block = 0;
    int partition = -1; // -1: the partition the tape stands in
};

Report locate(const Options &o) {
    Drive drive(o.device);
    const int res = o.partition >= 0 ? kro_locate_part(drive.get(), o.block, o.partition)
                                     : kro_scsi_locate(drive.get(), o.block);
    if (res < 0)
        fail_with_library_error("cannot locate block " + std::to_string(o.block) +
                                (o.partition >= 0 ? " of partition " + std::to_string(o.partition)
                                                  : std::string()));
    Statistics stats(drive);
    Json body = {{"device", drive.node()},
                 {"partition", stats.number(KRO_MOUNT_PART)},
                 {"logical_block", stats.number(KRO_BLOC_LOC)}};
    return {body, [](const Json &b, std::FILE *out) {
                Lines()
                    .add("device", b["device"].get<std::string>())
                    .add("position", "partition " + value_text(b["partition"]) + ", logical block " +
                                         value_text(b["logical_block"]))
                    .print(out);
            }};
}

} // namespace

Runner define_locate(CLI::App &sub) {
    auto o = std::make_shared<Options>();
    add_device_argument(sub, o->device);
    sub.add_option("BLOCK", o->block,
                   "logical block to go to, blocks and file marks counted from the beginning of "
                   "the partition")
        ->required()
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    sub.add_option("-p,--partition", o->partition, "the partition to go to; else the current one")
        ->check(CLI::Range(0, 63));
    return [o] { return locate(*o); };
}

} // namespace kro::cli
