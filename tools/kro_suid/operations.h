// The operations the helper lends, as a table: letter, numbers, what the
// real user must be allowed on the drive, and the steps of each.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "kro.h"

namespace kro_suid {

// What the calling user must be allowed on the tape node itself.
// What the caller must be allowed to do with the tape node; only an
// operation that writes the tape opens the drive read-write.
enum class Access { Read, ReadWrite, WriteTape };

// One run's state: what the operation read on standard input before root
// was taken, and the data part it leaves for standard output.
struct Work {
    explicit Work(const Request &r) : request(r) {}
    ~Work();
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    const Request &request;
    kro_stat_buf stats = nullptr;
    kro_partbuf table = nullptr; // partition table
    bool table_read = false;     // a table came on standard input
    std::string line;            // -i: the product identifier
    bool have_data = false;      // the data part is to be written
};

struct Operation {
    char letter;
    int numbers; // numeric arguments between letter and base name
    Access access;
    // Runs unprivileged before the drive is opened (reading standard input).
    void (*prepare)(Work &);
    // Runs as root on the opened drive; leaves kro_errno and the message.
    void (*perform)(kro_descriptor, Work &);
    // Writes the data part, unprivileged, before the report.
    void (*write_data)(const Work &, std::FILE *);
};

const Operation *find_operation(char letter);

// The partition and SCSI-locate letters (partition_operations.cpp).
void read_table_from_stdin(Work &);
void get_partitions(kro_descriptor, Work &);
void write_partitions(kro_descriptor, Work &);
void format_ait(kro_descriptor, Work &);
void locate_part(kro_descriptor, Work &);
void set_mount_partition(kro_descriptor, Work &);
void scsi_locate(kro_descriptor, Work &);
void write_table(const Work &, std::FILE *);
void free_table(kro_partbuf table);

} // namespace kro_suid
