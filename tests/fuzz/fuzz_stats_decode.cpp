// Feeds arbitrary reply bytes to every statistics decoder. The first two
// bytes choose the model, the data direction, the sense layouts and the log
// page; the rest is the reply, copied into a buffer of exactly its size so
// that any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stats/decode.h"

int kro_debug = 0;

using namespace kro::collect;

namespace {

constexpr const char *kModels[] = {
    "ULT3580-TD1", "T10000C",  "T10000A",  "T10000B", "9840",     "T9940B",
    "EXB-8505",    "EXB-8900", "Mammoth2", "DLT7000", "SDX-500C", "",
};
constexpr std::uint8_t kPages[] = {0x02, 0x03, 0x0C, 0x17, 0x2E, 0x30, 0x31, 0x32, 0x39, 0x3C};

void check_within(Bytes outer, Bytes inner) {
    if (inner.empty())
        return;
    if (inner.data() < outer.data() || inner.data() + inner.size() > outer.data() + outer.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t select = data[0];
    const std::uint8_t select2 = data[1];
    const std::vector<std::uint8_t> reply(data + 2, data + size);
    const Bytes r(reply.data(), reply.size());

    const char *model = kModels[select % std::size(kModels)];
    const int direction = (select >> 4) & 1;
    const ExtendedSenseLayouts layouts = {(select2 & 1) != 0, (select2 & 2) != 0,
                                          (select2 & 4) != 0, (select2 & 8) != 0};
    const std::uint8_t page = kPages[(select2 >> 4) % std::size(kPages)];

    Collected out;
    decode_short_sense(r, out);
    std::optional<double> remaining;
    decode_extended_sense(r, layouts, model, direction, out, remaining);
    InquiryResult id;
    decode_inquiry(r, out, id);
    decode_serial_number(r, out);
    ModeResult m{};
    decode_mode_header(r, model, direction, remaining, (select & 0x20) != 0, out, m);
    decode_mode_page_0f(r, out);
    decode_mode_page_10(r, out);
    decode_mode_page_20(r, out);
    decode_mode_page_21(r, out);
    int partition = 0;
    decode_read_position(r, out, partition);
    decode_log_page_list(r);

    if (auto parsed = LogPage::parse(r, page)) {
        check_within(r, parsed->data());
        for (const LogParam &p : parsed->params())
            check_within(parsed->data(), p.value);
    }
    bool wants_density_report = false;
    decode_log_page(page, r, out, wants_density_report);
    log_page_wanted(page, model, out);
    decode_density_report(r, model, out);
    decode_standard_page(page, r, out);
    decode_attributes(r, out);
    return 0;
}
