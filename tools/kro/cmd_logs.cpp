// kro logs DEV [--page N] [--raw]: the drive's log pages decoded by name:
// each parameter with its name, texts as text, counters as numbers with
// their units; with --raw also the bytes of each page.
#include <cstdlib>
#include <memory>
#include <vector>

#include "command.h"
#include "text.h"

namespace kro::cli {
namespace {

struct Options {
    std::string device;
    // Validated by page_number when the option is parsed.
    std::string page; // empty: every page the drive keeps
    bool raw = false;
};

std::string hex(const unsigned char *bytes, int n) {
    // Concatenates each byte's hex2 text with no separator; print later splits this string back
    // into pairs of characters.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += hex2(bytes[i]);
    return text;
}

Json parameter(const kro_log_param &p) {
    Json value;
    const char *format = "number";
    // Numbers and texts keep their decoded value; any other format becomes the hex of its length
    // bytes, marked "bytes".
    if (p.format == KRO_LOG_NUMBER) {
        value = p.number;
    } else if (p.format == KRO_LOG_TEXT) {
        value = p.text;
        format = "text";
    } else {
        value = hex(p.value, p.length);
        format = "bytes";
    }
    return {{"code", p.code},
            {"name", p.name != nullptr ? Json(p.name) : Json(nullptr)},
            {"format", format},
            {"value", value},
            {"unit", p.unit != nullptr ? Json(p.unit) : Json(nullptr)}};
}

Json page(kro_descriptor d, int code, bool raw, std::vector<unsigned char> &buffer) {
    // The caller's buffer is reused for every page; n is the number of bytes the drive returned.
    const int n = kro_get_log_page(d, code, buffer.data(), static_cast<int>(buffer.size()));
    if (n < 0)
        fail_with_library_error("cannot read log page " + hex2(code) + "h");
    Json params = Json::array();
    kro_log_param p;
    int offset = 0;
    int more;
    // kro_next_log_param advances offset and returns 1 for each decoded parameter; any other
    // result ends the loop, and a negative one means the page could not be decoded.
    while ((more = kro_next_log_param(buffer.data(), n, &offset, &p)) == 1)
        params.push_back(parameter(p));
    if (more < 0)
        fail_with_library_error("cannot decode log page " + hex2(code) + "h");
    const char *name = kro_log_page_name(code);
    Json out = {{"code", code}, {"name", name != nullptr ? Json(name) : Json(nullptr)}, {"parameters", params}};
    // The raw bytes are added only with --raw, and only for the n bytes actually returned.
    if (raw)
        out["raw"] = hex(buffer.data(), n);
    return out;
}

// A page number, decimal or hexadecimal with 0x; -1 for anything else.
int page_number(const std::string &text) {
    char *end = nullptr;
    // strtol with base 0 accepts decimal and 0x hexadecimal, so "0x2E" and "46" both give 46,
    // while "64" is rejected by the range check.
    const long n = std::strtol(text.c_str(), &end, 0);
    // An empty string leaves end at its start, where *end is '\0', so emptiness needs its own
    // test.
    if (text.empty() || *end != '\0' || n < 0 || n > 0x3F)
        return -1;
    return static_cast<int>(n);
}

void print(const Json &b, std::FILE *out) {
    std::fprintf(out, "device %s\n", b["device"].get<std::string>().c_str());
    if (b["pages"].empty())
        std::fprintf(out, "no log pages to show\n");
    for (const Json &page : b["pages"]) {
        std::fprintf(out, "\n%sh %s\n", hex2(page["code"].get<int>()).c_str(),
                     page["name"].is_null() ? "(vendor page)" : page["name"].get<std::string>().c_str());
        for (const Json &p : page["parameters"]) {
            std::string value = value_text(p["value"]);
            if (!p["unit"].is_null())
                value += " " + p["unit"].get<std::string>();
            // Parameter codes print as four hex digits, and names are padded to 52 columns so that
            // values line up.
            std::fprintf(out, "  %04X  %-52s %s\n", p["code"].get<int>(),
                         p["name"].is_null() ? "(vendor parameter)" : p["name"].get<std::string>().c_str(),
                         value.c_str());
        }
        if (page.contains("raw")) {
            const std::string raw = page["raw"].get<std::string>();
            // Each dump line takes 32 hex characters, that is 16 bytes, with the byte offset i / 2
            // in front; a 20-byte page prints lines at offsets 0000 and 0010, the second holding 4
            // bytes.
            for (std::size_t i = 0; i < raw.size(); i += 32) {
                std::string line;
                for (std::size_t j = i; j < std::min(raw.size(), i + 32); j += 2)
                    line += (j > i ? " " : "") + raw.substr(j, 2);
                std::fprintf(out, "  %04zX  %s\n", i / 2, line.c_str());
            }
        }
    }
}

Report logs(const Options &o) {
    Drive drive(o.device);
    std::vector<int> codes;
    if (!o.page.empty()) {
        // The validator has already rejected bad text, so the code here is never -1.
        codes.push_back(page_number(o.page));
    } else {
        unsigned char list[64];
        const int n = kro_get_log_pages(drive.get(), list, sizeof list);
        if (n < 0)
            fail_with_library_error("cannot list the log pages of " + o.device);
        // Page 0 in the list is skipped.
        for (int i = 0; i < n; ++i)
            if (list[i] != 0)
                codes.push_back(list[i]);
    }
    // One buffer of the largest page size serves every page in turn.
    std::vector<unsigned char> buffer(KRO_LOG_PAGE_MAX);
    Json pages = Json::array();
    for (int code : codes)
        pages.push_back(page(drive.get(), code, o.raw, buffer));
    return {{{"device", drive.node()}, {"pages", pages}}, print};
}

} // namespace

Runner define_logs(CLI::App &sub) {
    // The options are shared so that the runner, which runs after parsing, sees the values the
    // parser filled in.
    auto o = std::make_shared<Options>();
    add_device_argument(sub, o->device);
    sub.add_option("--page", o->page, "only this page: a number, 0x2E or 46 for TapeAlert")
        ->check(CLI::Validator(
            [](std::string &text) {
                // CLI11 takes an empty string as acceptance and any other string as the error
                // message.
                return page_number(text) < 0 ? "a log page is a number from 0 to 63 (0x3F)"
                                             : std::string();
            },
            "PAGE"));
    sub.add_flag("--raw", o->raw, "also the bytes of each page as the drive sent them");
    return [o] { return logs(*o); };
}

} // namespace kro::cli
