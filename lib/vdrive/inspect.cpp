// Looking at a virtual drive's tape from outside: its objects, block bytes,
// a comparison of two tapes and the text of `kro_vdrive show`.
#include "vdrive/vdrive.h"

#include "vdrive/attributes.h"
#include "vdrive/drive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kro::vdrive {

namespace {

// Index records read at a time when walking a whole tape.
constexpr size_t kChunk = 65536;

// Runs `fn` with the drive switched to `partition`, restoring the drive's
// own partition afterwards.
template <typename Fn> std::string in_partition(Drive &d, uint32_t partition, Fn fn) {
    // Switches the drive to `partition` by setting s.partition and then calling select_partition,
    // so that d.cur() inside `fn` describes that partition.
    DriveState &s = d.state();
    // An out-of-range partition is refused before any state changes, so the drive is never
    // switched.
    if (partition >= s.partitions)
        return "no partition " + std::to_string(partition);
    uint32_t saved = s.partition;
    s.partition = partition;
    std::string e;
    if (d.select_partition() != 0)
        e = "the image of partition " + std::to_string(partition) + " is corrupt";
    else
        e = fn();
    // The saved partition is restored whether `fn` ran or the first select failed; the return of
    // this second select_partition is ignored.
    s.partition = saved;
    d.select_partition();
    return e;
}

// Maps st's eof code to a word for `show`. A code past the table gives "?" instead of indexing out
// of range: 6 gives "end of data", 7 gives "?".
const char *eof_name(uint8_t eof) {
    // clang-format off
    static constexpr const char *kNames[] = {
        "none", "file mark hit", "after file mark", "early warning", "early warning refused",
        "end of data once", "end of data",
    };
    // clang-format on
    return eof < std::size(kNames) ? kNames[eof] : "?";
}

const char *rw_name(uint8_t rw) {
    // Codes 0 to 2 are named; any other gives "?".
    static constexpr const char *kNames[] = {"idle", "reading", "writing"};
    return rw < std::size(kNames) ? kNames[rw] : "?";
}

// Sums the blocks of one file between file marks: their count, total bytes and the smallest and
// largest length.
struct FileSummary {
    uint64_t blocks = 0, bytes = 0;
    uint32_t smallest = 0, largest = 0;
    void add(uint32_t length) {
        // The first block always sets `smallest`, because it starts at 0 and would otherwise stay
        // 0. Blocks of 512 and 1024 bytes give smallest 512, largest 1024, 1536 bytes and 2
        // blocks.
        if (blocks == 0 || length < smallest)
            smallest = length;
        if (length > largest)
            largest = length;
        blocks += 1;
        bytes += length;
    }
    std::string text(uint64_t file, const char *ending) const {
        // snprintf cuts any longer text to fit the 160 bytes.
        char line[160];
        // There are three forms: an empty file, blocks of one length ("file 0: 3 blocks of 512
        // bytes, file mark") and blocks of mixed lengths, which also gives the total bytes.
        if (blocks == 0)
            std::snprintf(line, sizeof line, "file %" PRIu64 ": 0 blocks, %s\n", file, ending);
        else if (smallest == largest)
            std::snprintf(line, sizeof line,
                          "file %" PRIu64 ": %" PRIu64 " block%s of %u bytes, %s\n", file, blocks,
                          blocks == 1 ? "" : "s", smallest, ending);
        else
            std::snprintf(line, sizeof line,
                          "file %" PRIu64 ": %" PRIu64 " blocks of %u to %u bytes (%" PRIu64
                          " bytes), %s\n",
                          file, blocks, smallest, largest, bytes, ending);
        return line;
    }
};

// Joins each active fault with ", "; a drive with no fault set gives "none".
std::string fault_text(const Faults &f) {
    std::string t;
    auto add = [&](const std::string &s) { t += t.empty() ? s : ", " + s; };
    // A single flag sets the kind of both the read and the write error.
    const char *kind = f.hardware_error ? "hardware" : "medium";
    // A negative file number means that no read error is set; write errors follow the same rule.
    if (f.read_error_file >= 0)
        add("read-error=" + std::to_string(f.read_error_file) + "," +
            std::to_string(f.read_error_block) + " (" + kind + ")");
    if (f.write_error_file >= 0)
        add("write-error=" + std::to_string(f.write_error_file) + "," +
            std::to_string(f.write_error_block) + " (" + kind + ")");
    if (f.not_ready)
        add("not-ready");
    if (f.busy)
        add("busy");
    if (f.recovered_every)
        add("recoveries=" + std::to_string(f.recovered_every));
    if (f.early_warning_at)
        add("early-warning=" + std::to_string(f.early_warning_at));
    if (f.end_at)
        add("end=" + std::to_string(f.end_at));
    // A value of 1 truncates; any other nonzero value garbles.
    if (f.corrupt_reply)
        add(f.corrupt_reply == 1 ? "corrupt-reply=truncate" : "corrupt-reply=garble");
    if (f.tape_alerts)
        add("tapealert=" + tape_alert_text(f.tape_alerts));
    return t.empty() ? "none" : t;
}

// compare_tapes with both drives locked.
std::string compare_locked(Drive &da, Drive &db, bool &equal) {
    // Tapes with different partition counts are unequal. It returns no error, and `equal` stays
    // false as compare_tapes left it.
    if (da.state().partitions != db.state().partitions)
        return "";
    std::vector<uint8_t> ba, bb;
    bool same = true;
    for (uint32_t p = 0; p < da.state().partitions && same; ++p) {
        // Both drives are switched to partition p, nested, so both are restored on every return
        // path.
        std::string e = in_partition(da, p, [&]() {
            return in_partition(db, p, [&]() -> std::string {
                if (da.cur().objects != db.cur().objects) {
                    same = false;
                    return "";
                }
                for (uint64_t pos = 0; pos < da.cur().objects && same; ++pos) {
                    Object oa{}, ob{};
                    if (da.object_at(pos, oa) != 0 || db.object_at(pos, ob) != 0)
                        return "an image is corrupt at object " + std::to_string(pos);
                    // Kind and length are compared before any bytes are read. File marks then
                    // carry no data, so they are skipped.
                    if (oa.kind != ob.kind || oa.length != ob.length) {
                        same = false;
                        break;
                    }
                    if (oa.kind != ObjectKind::Block)
                        continue;
                    // The two buffers are reused and resized to each block's length.
                    ba.resize(oa.length);
                    bb.resize(ob.length);
                    if (da.read_data(oa, ba.data(), oa.length) != 0 ||
                        db.read_data(ob, bb.data(), ob.length) != 0)
                        return "cannot read block " + std::to_string(pos);
                    // The loop condition on `same` stops at the first block whose bytes differ.
                    same = ba == bb;
                }
                return "";
            });
        });
        if (!e.empty())
            return e;
    }
    // `equal` is written only when no partition gave an error.
    equal = same;
    return "";
}

} // namespace

// Lists at most `max` objects of a partition, starting at object `first`. A `first` at or past the
// end gives an empty list and no error.
std::string tape_objects(const std::string &dir, int n, uint32_t partition,
                         std::vector<TapeObject> &out, uint64_t first, uint64_t max) {
    out.clear();
    return with_locked_drive(dir, n, [&](Drive &d) -> std::string {
        return in_partition(d, partition, [&]() -> std::string {
            uint64_t end = d.cur().objects;
            std::vector<Object> chunk;
            for (uint64_t pos = first; pos < end && out.size() < max; pos += chunk.size()) {
                // Each request is capped by what is left of `max`. With max 100000 and plenty of
                // objects, it asks for 65536 and then 34464, so `out` never exceeds `max`.
                size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, max - out.size()));
                // An empty chunk before the end counts as corruption, which also keeps the loop
                // from spinning while `pos` stays the same.
                if (d.objects_at(pos, want, chunk) != 0 || chunk.empty())
                    return "the index of partition " + std::to_string(partition) +
                           " is corrupt near object " + std::to_string(pos);
                for (const Object &o : chunk)
                    out.push_back({o.kind, o.length});
            }
            return "";
        });
    });
}

std::string block_data(const std::string &dir, int n, uint32_t partition, uint64_t pos,
                       std::vector<uint8_t> &out) {
    out.clear();
    return with_locked_drive(dir, n, [&](Drive &d) -> std::string {
        return in_partition(d, partition, [&]() -> std::string {
            Object o{};
            // The position is checked against the object count before the index is read.
            if (pos >= d.cur().objects)
                return "no object " + std::to_string(pos) + " in partition " +
                       std::to_string(partition);
            if (d.object_at(pos, o) != 0)
                return "the index of partition " + std::to_string(partition) + " is corrupt";
            // A file mark has no bytes to return.
            if (o.kind != ObjectKind::Block)
                return "object " + std::to_string(pos) + " is a file mark";
            out.resize(o.length);
            if (d.read_data(o, out.data(), o.length) != 0)
                return "cannot read block " + std::to_string(pos);
            return "";
        });
    });
}

std::string compare_tapes(const std::string &dir_a, int a, const std::string &dir_b, int b,
                          bool &equal) {
    // Set false first, so that any error on the way leaves it false.
    equal = false;
    // Locks drive a, then drive b inside it, and compares while both are held.
    return with_locked_drive(dir_a, a, [&](Drive &da) {
        return with_locked_drive(dir_b, b,
                                 [&](Drive &db) { return compare_locked(da, db, equal); });
    });
}

namespace {

std::string identity_line(int n, const DriveState &s) {
    char line[320];
    std::snprintf(line, sizeof line, "drive %d: %s %s %s serial %s, %" PRIu64 " MB\n", n, s.vendor,
                  s.product, s.revision, s.serial, s.capacity >> 20);
    return line;
}

// The lines of `kro_vdrive show` after the tape and the position: st's
// memory, the drive's settings and its faults.
std::string settings_lines(const DriveState &s) {
    char line[320];
    std::snprintf(line, sizeof line, "st: file %" PRId64 ", block %" PRId64 ", %s, %s\n", s.st.file,
                  s.st.block, rw_name(s.st.rw), eof_name(s.st.eof));
    std::string text = line;
    std::string block = s.block_size == 0 ? std::string("variable blocks")
                                          : std::to_string(s.block_size) + "-byte blocks";
    // The density shown is the set density, or the tape's recorded density when the set density is
    // 0.
    std::snprintf(line, sizeof line, "state: %s, %s, %s, density 0x%02x, compression %s\n",
                  !s.loaded ? "unloaded" : "loaded", s.write_protected ? "write-protected" : "writable",
                  block.c_str(), s.density != 0 ? s.density : s.medium_density,
                  s.compression ? "on" : "off");
    text += line;
    text += "faults: " + fault_text(s.faults) + "\n";
    return text;
}

} // namespace

// Writes one line per file of every partition and works out the head's file and block numbers as
// it counts.
std::string describe_drive(const std::string &dir, int n, std::string &text) {
    text.clear();
    bool busy = false;
    std::string result = with_locked_drive(
        dir, n,
        [&](Drive &d) -> std::string {
            DriveState &s = d.state();
            char line[320];
            text += identity_line(n, s);
            uint64_t here_file = 0, here_block = 0;
            // Taken before in_partition changes s.partition, so that the position is only matched
            // in the drive's own partition.
            const uint32_t current = s.partition;
            for (uint32_t p = 0; p < s.partitions; ++p) {
                std::string e = in_partition(d, p, [&]() -> std::string {
                    // The partition heading appears only when the tape has more than one
                    // partition.
                    if (s.partitions > 1) {
                        std::snprintf(line, sizeof line, "partition %u:\n", p);
                        text += line;
                    }
                    FileSummary f;
                    uint64_t file = 0;
                    uint64_t end = d.cur().objects;
                    std::vector<Object> chunk;
                    for (uint64_t base = 0; base < end; base += chunk.size()) {
                        if (d.objects_at(base, kChunk, chunk) != 0 || chunk.empty())
                            return "the image of drive " + std::to_string(n) +
                                   " is corrupt near object " + std::to_string(base);
                        for (size_t i = 0; i < chunk.size(); ++i) {
                            // When the walk reaches the head's object, the file marks seen so far
                            // give the file number and the blocks of the current file give the
                            // block number. For objects block, block, mark, block and position 3,
                            // this gives file 1, block 0.
                            if (p == current && base + i == s.position) {
                                here_file = file;
                                here_block = f.blocks;
                            }
                            if (chunk[i].kind == ObjectKind::FileMark) {
                                text += f.text(file, "file mark");
                                f = FileSummary{};
                                ++file;
                            } else {
                                f.add(chunk[i].length);
                            }
                        }
                    }
                    // A head at or past the last object is in the final file, after its last
                    // block.
                    if (p == current && s.position >= end) {
                        here_file = file;
                        here_block = f.blocks;
                    }
                    text += f.text(file, "end of data");
                    return "";
                });
                if (!e.empty())
                    return e;
            }
            // s.partition is the drive's own partition again, since in_partition restored it.
            std::snprintf(line, sizeof line,
                          "position: partition %u, file %" PRIu64 ", block %" PRIu64 " (object %" PRIu64
                          ")\n",
                          s.partition, here_file, here_block, s.position);
            text += line;
            text += settings_lines(s);
            return "";
        },
        &busy);
    // A drive kept busy by another process (one stopped in the middle of an
    // operation) shows what its record says without the lock; its tape is
    // not listed, as the holder may be changing it.
    DriveState s{};
    // When the record can be read, it replaces all of the text built so far; the result from
    // with_locked_drive is still what is returned.
    if (busy && read_record_unlocked(dir, n, s))
        text = identity_line(n, s) + settings_lines(s);
    return result;
}

std::string append_sparse_blocks(const std::string &dir, int n, uint64_t count, uint32_t length) {
    return with_locked_drive(dir, n, [&](Drive &d) -> std::string {
        // The length is checked inside the lock: 0 or anything above kMaxBlockBytes is refused.
        // `count` is passed on unchecked.
        if (length == 0 || length > kMaxBlockBytes)
            return "block length " + std::to_string(length) + " out of range";
        if (d.bulk_append_blocks(count, length) != 0)
            return "cannot extend the image of drive " + std::to_string(n);
        return "";
    });
}

} // namespace kro::vdrive
