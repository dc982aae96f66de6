// kro partition DEV SIZE...: makes the tape's partitions in one command,
// one size per partition ("500G", "1.5T", "rest" for what is left), and
// shows the table the drive made. Everything on the tape is lost.
#include <vector>

#include "partition_table.h"
#include "sizes.h"

namespace kro::cli {
namespace {

struct Options {
    std::string device;
    std::vector<std::string> sizes;
};

Report partition(const Options &o) {
    std::vector<std::int64_t> megabytes;
    for (const std::string &size : o.sizes)
        megabytes.push_back(*parse_partition_size(size));

    Drive drive(o.device, false);
    const PartitionTable p = read_partitions(drive);
    const int wanted = static_cast<int>(megabytes.size()) - 1;
    if (kro_set_nparts(p.get(), wanted) < 0)
        throw Failure("KRO_ENOTSUPPORTED",
                      drive.name() + " makes at most " +
                          std::to_string(kro_extract_maxparts(p.get()) + 1) + " partitions, not " +
                          std::to_string(wanted + 1));
    for (int i = 0; i <= wanted; ++i)
        if (kro_set_part_size(p.get(), i, static_cast<long>(megabytes[static_cast<std::size_t>(i)])) < 0)
            fail_with_library_error("cannot size partition " + std::to_string(i));
    if (kro_write_partitions(drive.get(), p.get()) < 0)
        fail_with_library_error("cannot make the partitions of " + drive.name());
    return {partition_report(drive), print_partition_report};
}

} // namespace

Runner define_partition(CLI::App &sub) {
    auto o = std::make_shared<Options>();
    add_device_argument(sub, o->device);
    sub.add_option("SIZE", o->sizes,
                   "size of each partition from the first: 500G, 1.5T, 800000 (megabytes), or "
                   "rest for what the tape has left (last only)")
        ->required()
        ->check(CLI::Validator(
            [](std::string &text) {
                return parse_partition_size(text) ? std::string()
                                                  : "a size is a number with a unit (500G, 1.5T) "
                                                    "or rest";
            },
            "SIZE"));
    // "rest" can only be the last size: the drive gives the last partition
    // whatever the others leave.
    sub.final_callback([o] {
        for (std::size_t i = 0; i + 1 < o->sizes.size(); ++i)
            if (o->sizes[i] == "rest")
                throw CLI::ValidationError("SIZE", "only the last partition can take the rest");
    });
    return [o] { return partition(*o); };
}

} // namespace kro::cli
