// Opening a drive for a subcommand, collecting its statistics, and turning
// the library's outcome into a failure.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command.h"

namespace kro::cli {

namespace {

// The library's message without the line ends and tabs that lay it out
// for its own printouts.
std::string one_line(const char *message) {
    std::string out;
    bool blank = false;
    for (const char *p = message; p != nullptr && *p != '\0'; ++p) {
        const bool space = *p == '\n' || *p == '\t' || *p == ' ';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

} // namespace

void fail_with_library_error(const std::string &what) {
    int code = 0;
    const char *message = kro_get_error(&code);
    const char *name = code >= 0 && code <= KRO_MAX_ERROR ? kro_ascii_error[code] : "KRO_EIO";
    std::string text = what;
    if (const std::string why = one_line(message); !why.empty() && why != "Ok")
        text += ": " + why;
    throw Failure(name, text);
}

Drive::Drive(const std::string &name, bool read_only)
    : name_(name), d_(kro_open(name.c_str(), read_only ? 1 : 0)) {
    if (d_ == nullptr)
        fail_with_library_error("cannot open " + name);
    const int bits = kro_get_status_record(d_, &status_);
    if (bits < 0) {
        try {
            fail_with_library_error("cannot open " + name);
        } catch (...) {
            kro_close(d_);
            throw;
        }
    }
    busy_ = bits == KRO_BUSY;
}

Drive::~Drive() { kro_close(d_); }

std::string Drive::node() const {
    const char *base = kro_get_basename(d_);
    return base != nullptr ? base : name_;
}

void add_device_argument(CLI::App &sub, std::string &device) {
    sub.add_option("DEV", device, "the drive's device name, /dev/nst0 for example")->required();
}

Runner device_subcommand(CLI::App &sub, Report (*report)(const std::string &device)) {
    auto device = std::make_shared<std::string>();
    add_device_argument(sub, *device);
    return [device, report] { return report(*device); };
}

Statistics::Statistics(const Drive &drive) : stats_(kro_alloc_stat()) {
    if (stats_ == nullptr)
        throw std::bad_alloc();
    if (kro_get_stats(drive.get(), stats_) < 0) {
        complete_ = false;
        // A drive another holder has answers nothing, which is an answer:
        // the commands say it is busy.
        if (kro_errno != KRO_EPARTIALSTAT && !(drive.busy() && kro_errno == KRO_EBUSY)) {
            kro_free_stat(stats_);
            fail_with_library_error("cannot ask " + drive.name() + " for its state");
        }
    }
}

Statistics::~Statistics() { kro_free_stat(stats_); }

const char *Statistics::text(int n) const { return stats_->value[n]; }

Json Statistics::number(int n) const {
    const char *v = text(n);
    if (v == nullptr)
        return nullptr;
    char *end = nullptr;
    const long long value = std::strtoll(v, &end, 10);
    if (end != v && *end == '\0')
        return value;
    return nullptr;
}

Json Statistics::string(int n) const {
    const char *v = text(n);
    return v != nullptr ? Json(v) : Json(nullptr);
}

Json Statistics::flag(int n) const {
    const char *v = text(n);
    return v != nullptr ? Json(std::atoi(v) != 0) : Json(nullptr);
}

Json tape_loaded(const Drive &drive, const Statistics &stats) {
    // The tape driver knows a tape that is in and ready (some drives
    // report density code 0 for it, which the statistics take for no tape).
    if (!drive.busy() && (drive.status().bits & KRO_ONLINE) != 0)
        return true;
    // A drive that answers nothing (busy) seems empty to the collection.
    if (!stats.complete() && stats.text(KRO_VENDOR_ID) == nullptr)
        return nullptr;
    // Drives that do not say whether a tape is present say whether they
    // are ready.
    const Json tape_missing = stats.flag(KRO_TNP);
    return tape_missing.is_boolean() ? tape_missing == false : stats.flag(KRO_READY) == true;
}

Json density(const Drive &drive, const Json &code) {
    const char *name = code.is_number() ? kro_hwdens_to_name(drive.get(), code.get<int>()) : nullptr;
    return {{"code", code}, {"name", name != nullptr ? Json(name) : Json(nullptr)}};
}

} // namespace kro::cli
