// kro partitions DEV: the partitions of the tape in the drive, their sizes
// and the one the tape stands in.
#include "partition_table.h"
#include "text.h"

namespace kro::cli {

// The table is freed by kro_free_parts when its owner goes away, on success and on every throw.
PartitionTable read_partitions(const Drive &drive) {
    PartitionTable p(kro_alloc_parts(), &kro_free_parts);
    if (p == nullptr)
        throw std::bad_alloc();
    if (kro_get_partitions(drive.get(), p.get()) < 0) {
        // The drive refuses the partition page as an illegal request.
        if (kro_errno == KRO_ENOTSUPPORTED)
            throw Failure("KRO_ENOTSUPPORTED", drive.name() + " does not make partitions");
        fail_with_library_error("cannot read the partition table of " + drive.name());
    }
    return p;
}

Json partition_sizes(const kro_part_table &table) {
    // The library's accessors take a non-const pointer, but they are only read here.
    auto *t = const_cast<kro_part_table *>(&table);
    Json sizes = Json::array();
    // The library counts partitions from 0, as the index of the last one: nparts 1 means two
    // partitions, sizes 0 and 1, and a count of 2.
    for (int i = 0; i <= kro_extract_nparts(t); ++i)
        sizes.push_back(kro_extract_part_size(t, i));
    return {{"count", kro_extract_nparts(t) + 1},
            {"max_count", kro_extract_maxparts(t) + 1},
            {"sizes_mb", sizes}};
}

Json partition_report(const Drive &drive) {
    const PartitionTable p = read_partitions(drive);
    const int current = kro_cur_part(drive.get());
    Json body = {{"device", drive.node()}};
    body.update(partition_sizes(*p));
    // A negative current partition, meaning unknown, becomes null, so no line is marked.
    body["current"] = current >= 0 ? Json(current) : Json(nullptr);
    return body;
}

void print_partition_report(const Json &b, std::FILE *out) {
    Lines lines;
    lines.add("device", b["device"].get<std::string>());
    lines.add("partitions", value_text(b["count"]) + " of at most " + value_text(b["max_count"]));
    int i = 0;
    for (const Json &size : b["sizes_mb"]) {
        std::string text = megabytes_text(size) + " (" + value_text(size) + " MB)";
        // current is compared with each index; current 1 marks partition 1, and null matches none.
        if (b["current"] == i)
            text += ", the tape stands here";
        lines.add("partition " + std::to_string(i++), text);
    }
    lines.print(out);
}

namespace {

Report partitions(const std::string &device) {
    Drive drive(device);
    return {partition_report(drive), print_partition_report};
}

} // namespace

Runner define_partitions(CLI::App &sub) { return device_subcommand(sub, partitions); }

} // namespace kro::cli
