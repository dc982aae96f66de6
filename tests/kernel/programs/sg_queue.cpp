/* The generic-SCSI node's command queue, spoken to directly (header, CDB
 * and data through write(), the reply through read()): a node takes one
 * command at a time until command queuing is turned on, and a second
 * write() before the reply is read fails with EDOM; with queuing on, the
 * reply of a READ holds the block as it was when the READ ran, though a
 * command queued after it on the same node rewrote the block before the
 * reply was read. */
#include "probe.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "device/device.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes rewind_cdb = {0x01, 0, 0, 0, 0, 0};
const Bytes read_cdb = {0x08, 0, 0, 0x10, 0x00, 0};  // 4096 bytes, variable
const Bytes write_cdb = {0x0A, 0, 0, 0x10, 0x00, 0}; // 4096 bytes, variable
constexpr int block = 4096;

int handle = -1;

// Sends one command; prints what write() said.
void submit(const char *what, const Bytes &cdb, int data_in, const Bytes &out = {}) {
    Bytes request(sizeof(sg_header));
    sg_header h{};
    h.reply_len = static_cast<int>(sizeof(sg_header)) + data_in;
    std::memcpy(request.data(), &h, sizeof h);
    request.insert(request.end(), cdb.begin(), cdb.end());
    request.insert(request.end(), out.begin(), out.end());
    errno = 0;
    const ssize_t r = kro::device::write(handle, request.data(), request.size());
    std::printf("send %s -> %d%s\n", what, static_cast<int>(r),
                r < 0 ? (errno == EDOM ? " EDOM" : " other error") : "");
}

// Reads one reply; prints its length, status and first data byte.
void collect(const char *what) {
    Bytes reply(sizeof(sg_header) + block);
    const ssize_t r = kro::device::read(handle, reply.data(), reply.size());
    sg_header h{};
    std::memcpy(&h, reply.data(), sizeof h);
    std::printf("reply %s -> %d, status %u", what, static_cast<int>(r), h.target_status);
    if (r > static_cast<ssize_t>(sizeof(sg_header)))
        std::printf(", data %02x", reply[sizeof(sg_header)]);
    std::printf("\n");
}

void command(const char *what, const Bytes &cdb, int data_in, const Bytes &out = {}) {
    submit(what, cdb, data_in, out);
    collect(what);
}

int command_queuing() {
    int q = -1;
    kro::device::ioctl(handle, SG_GET_COMMAND_Q, &q);
    return q;
}

} // namespace

int main() {
    kro_descriptor d = probe_open("/dev/nst0", 0);
    handle = static_cast<int>(kro_scsi_open(kro_get_scsi_devname(d)));
    if (handle < 0) {
        std::fprintf(stderr, "cannot open the generic-SCSI node\n");
        return 2;
    }
    const Bytes old_block(block, 0xAA), new_block(block, 0xBB);
    command("rewind", rewind_cdb, 0);
    command("write aa", write_cdb, 0, old_block);
    command("rewind", rewind_cdb, 0);

    std::printf("command queuing %d\n", command_queuing());
    submit("read", read_cdb, block);
    submit("rewind", rewind_cdb, 0);
    collect("read");
    command("rewind", rewind_cdb, 0);

    int on = 1;
    std::printf("turn command queuing on -> %d\n",
                kro::device::ioctl(handle, SG_SET_COMMAND_Q, &on));
    std::printf("command queuing %d\n", command_queuing());
    submit("read", read_cdb, block);
    submit("rewind", rewind_cdb, 0);
    submit("write bb", write_cdb, 0, new_block);
    collect("read");
    collect("rewind");
    collect("write bb");
    command("rewind", rewind_cdb, 0);
    command("read", read_cdb, block);

    kro_scsi_close(handle);
    kro_close(d);
    return 0;
}
