// kro metrics [DEV...]: every drive of the host, or the named ones, as
// Prometheus metrics: what each drive is, the cartridge it holds, its
// traffic and error counters, the TapeAlert flags it raises, its state and
// the tape's position. A drive that cannot be read is a sample of its own
// (kro_drive_up 0 with the reason), so the output is never missing a
// drive. --textfile DIR replaces DIR/kro.prom atomically for the node
// exporter's textfile collector.
#include <chrono>
#include <iterator>
#include <set>
#include <vector>

#include "command.h"
#include "drive_listing.h"
#include "exposition.h"

namespace kro::cli {
namespace {

// Each value is the index of its family's row in kFamilies, so the enum and the table must keep
// the same order; kMetricCount ends the list, and the static_assert after the table checks that
// the table has exactly that many rows.
enum Metric : std::size_t {
    kCollectionTimestamp,
    kDriveUp,
    kDriveInfo,
    kDriveBusy,
    kDriveReady,
    kDriveReadBytes,
    kDriveWrittenBytes,
    kDriveCorrectedErrors,
    kDriveUncorrectedErrors,
    kDriveCleaningNeeded,
    kDriveTapeAlertSupported,
    kDriveTapeAlertRaised,
    kDrivePowerOn,
    kDriveTapeMotion,
    kTapeLoaded,
    kTapeWriteProtected,
    kTapePartition,
    kTapeLogicalBlock,
    kCartridgeInfo,
    kCartridgeLoads,
    kCartridgeWrittenBytes,
    kCartridgeReadBytes,
    kMetricCount
};

/* clang-format off */
constexpr FamilyRow kFamilies[] = {
//   name                                   type       help
    {"kro_collection_timestamp_seconds",    "gauge",   "When kro collected these metrics, in seconds since 1970-01-01 00:00 UTC."},
    {"kro_drive_up",                        "gauge",   "1 when the drive answered the collection; 0 when it could not be read, with the library's code and the reason as labels."},
    {"kro_drive_info",                      "gauge",   "What the drive is: vendor, product, serial number and firmware revision. Always 1."},
    {"kro_drive_busy",                      "gauge",   "1 when another holder has the drive open."},
    {"kro_drive_ready",                     "gauge",   "1 when the drive is ready to move the tape."},
    {"kro_drive_read_bytes_total",          "counter", "Bytes the drive has read from tape, by its read error counters."},
    {"kro_drive_written_bytes_total",       "counter", "Bytes the drive has written to tape, by its write error counters."},
    {"kro_drive_corrected_errors_total",    "counter", "Errors the drive corrected, by direction (read, write)."},
    {"kro_drive_uncorrected_errors_total",  "counter", "Errors the drive could not correct, by direction (read, write)."},
    {"kro_drive_cleaning_needed",           "gauge",   "1 when the drive asks to be cleaned."},
    {"kro_drive_tapealert_supported",       "gauge",   "1 when the drive keeps TapeAlert flags."},
    {"kro_drive_tapealert_raised",          "gauge",   "A TapeAlert flag the drive raises, with its number, name and severity (information, warning, critical); one series per raised flag."},
    {"kro_drive_power_on_seconds_total",    "counter", "Time the drive has been powered on in its life, counted in hours."},
    {"kro_drive_tape_motion_seconds_total", "counter", "Time the drive has moved tape in its life, counted in hours."},
    {"kro_tape_loaded",                     "gauge",   "1 when a tape is in the drive."},
    {"kro_tape_write_protected",            "gauge",   "1 when the loaded tape is write-protected."},
    {"kro_tape_partition",                  "gauge",   "The partition the loaded tape stands in."},
    {"kro_tape_logical_block",              "gauge",   "Where the loaded tape stands: blocks and file marks from the beginning of its partition."},
    {"kro_cartridge_info",                  "gauge",   "The loaded cartridge: serial number, barcode and manufacturer from its memory, and the density of its recording. Always 1."},
    {"kro_cartridge_loads_total",           "counter", "Times the loaded cartridge has been loaded in its life, from its memory."},
    {"kro_cartridge_written_bytes_total",   "counter", "Bytes written to the loaded cartridge in its life, from its memory, counted in megabytes."},
    {"kro_cartridge_read_bytes_total",      "counter", "Bytes read from the loaded cartridge in its life, from its memory, counted in megabytes."},
};
/* clang-format on */
static_assert(std::size(kFamilies) == kMetricCount);

// Hour counters are turned into seconds for the _seconds_total families: 12 hours give 43200
// seconds.
constexpr int64_t kSecondsPerHour = 3600;
// Cartridge memory may count in decimal megabytes, so 5 of them are 5000000 bytes.
constexpr int64_t kBytesPerMegabyte = 1000000;
// Or in binary mebibytes, so 5 of them are 5242880 bytes; add_tape uses this only when the
// megabyte count is missing.
constexpr int64_t kBytesPerMebibyte = 1 << 20;

// Seconds since the epoch to the millisecond.
double now_seconds() {
    using namespace std::chrono;
    // The time is cut to whole milliseconds and then divided, so a count of 1234 ms gives 1.234
    // seconds.
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms) / 1000.0;
}

// The library marks an unknown counter as negative, so -1 becomes null and DriveSamples::add drops
// the sample; 0 is a real zero and is kept.
Json known(int64_t n) { return n >= 0 ? Json(n) : Json(nullptr); }

// The statistics flag true gives 1 and false gives 0; an absent flag stays null, so there is no
// sample rather than a false 0.
Json bit(const Json &flag) {
    return flag.is_boolean() ? Json(flag == true ? 1 : 0) : Json(nullptr);
}

// Only a non-negative whole number is scaled, for example 12 hours times 3600 gives 43200; a
// missing or negative count gives null, so no sample.
Json scaled(const Json &count, int64_t unit) {
    return count.is_number_integer() && count.get<int64_t>() >= 0
               ? Json(count.get<int64_t>() * unit)
               : Json(nullptr);
}

// The samples of one drive, labelled with its device name.
class DriveSamples {
  public:
    // Holds a reference to the Exposition, so it must not outlive the one passed in.
    DriveSamples(Exposition &out, std::string device) : out_(out), device_(std::move(device)) {}

    // A sample with the device label and `labels` after it; an unknown
    // value is no sample.
    void add(Metric m, const Json &value, const Json &labels = Json::object()) {
        // An unknown value leaves the series out rather than writing a made-up 0.
        if (value.is_null())
            return;
        // Ordered JSON keeps insertion order, so the device label is always written first.
        Json all = {{"device", device_}};
        for (const auto &[name, v] : labels.items())
            all[name] = v;
        // Exposition::add drops labels that are not strings or are empty, so a missing serial or
        // barcode just leaves that label off.
        out_.add(m, all, value);
    }

  private:
    Exposition &out_;
    std::string device_;
};

// Each counter is judged alone: a negative read_corrected leaves out only that one series. The
// direction label splits each error family into a read series and a write series.
void add_counters(DriveSamples &s, const kro_error_counters &c) {
    s.add(kDriveReadBytes, known(c.bytes_read));
    s.add(kDriveWrittenBytes, known(c.bytes_written));
    s.add(kDriveCorrectedErrors, known(c.read_corrected), {{"direction", "read"}});
    s.add(kDriveCorrectedErrors, known(c.write_corrected), {{"direction", "write"}});
    s.add(kDriveUncorrectedErrors, known(c.read_uncorrected), {{"direction", "read"}});
    s.add(kDriveUncorrectedErrors, known(c.write_uncorrected), {{"direction", "write"}});
}

void add_tapealert(DriveSamples &s, const kro_health &h) {
    // A negative cleaning value means unknown and gives no sample; 1 gives 1, and any other value
    // gives 0.
    s.add(kDriveCleaningNeeded, h.cleaning < 0 ? Json(nullptr) : Json(h.cleaning == 1 ? 1 : 0));
    // Unlike the other flags, this one is always written.
    s.add(kDriveTapeAlertSupported, h.tapealert != 0 ? 1 : 0);
    // Only the first n_raised entries are used. A number that kro_tape_alert_flag does not know is
    // skipped, so an unknown flag never gets a series without a name.
    for (int i = 0; i < h.n_raised; ++i) {
        const kro_tape_alert *f = kro_tape_alert_flag(h.raised[i]);
        if (f == nullptr)
            continue;
        // The flag number goes in as a string because Exposition keeps only string labels.
        s.add(kDriveTapeAlertRaised, 1,
              {{"flag", std::to_string(f->flag)},
               {"name", f->name},
               {"severity", kro_tape_alert_severity(f->severity)}});
    }
}

void add_tape(DriveSamples &s, const Drive &drive, const Statistics &stats) {
    // null when the drive did not answer enough to tell.
    const Json loaded = tape_loaded(drive, stats);
    s.add(kTapeLoaded, bit(loaded));
    // This stops for false and also for null, so position and cartridge samples appear only when a
    // tape is known to be in.
    if (loaded != true)
        return;
    s.add(kTapeWriteProtected, bit(stats.flag(KRO_WRITE_PROT)));
    // A negative current partition gives no sample.
    s.add(kTapePartition, known(kro_cur_part(drive.get())));
    s.add(kTapeLogicalBlock, stats.number(KRO_BLOC_LOC));

    // When the density code is missing or 0, the cartridge memory's format code is used instead.
    Json code = stats.number(KRO_DENSITY);
    if (!code.is_number() || code == 0)
        code = stats.number(KRO_CM_FORMAT);
    const Json d = density(drive, code);
    // hex stays empty when there is no code, so the density_code label is dropped; code 96 is
    // written as "0x60".
    char hex[16] = "";
    if (code.is_number())
        std::snprintf(hex, sizeof hex, "0x%02X", code.get<int>());
    const Json serial = stats.string(KRO_CM_SERIAL);
    s.add(kCartridgeInfo, 1,
          {{"serial", serial},
           {"barcode", stats.string(KRO_CM_BARCODE)},
           {"manufacturer", stats.string(KRO_CM_MANUFACTURER)},
           {"density", d["name"]},
           {"density_code", hex}});
    // The cartridge's own counters go with the cartridge: another one
    // loaded is another series, not a counter that jumps.
    const Json cartridge = {{"serial", serial}};
    // The serial label is null when the cartridge memory has no serial, which leaves these
    // counters labelled only by device.
    s.add(kCartridgeLoads, stats.number(KRO_CM_LOAD_COUNT), cartridge);
    // The megabyte count is preferred; if it is missing, the mebibyte count is used. If both are
    // missing, there is no sample.
    Json written = scaled(stats.number(KRO_CM_MB_WRITTEN), kBytesPerMegabyte);
    if (written.is_null())
        written = scaled(stats.number(KRO_CM_MIB_WRITTEN), kBytesPerMebibyte);
    Json read = scaled(stats.number(KRO_CM_MB_READ), kBytesPerMegabyte);
    if (read.is_null())
        read = scaled(stats.number(KRO_CM_MIB_READ), kBytesPerMebibyte);
    s.add(kCartridgeWrittenBytes, written, cartridge);
    s.add(kCartridgeReadBytes, read, cartridge);
}

// One drive's samples, or its kro_drive_up 0. A device already collected
// under another of its names is left out: a series twice is no exposition.
void collect(Exposition &out, std::set<std::string> &seen, const std::string &name) {
    // A failure before the drive opens is labelled with the name as given.
    std::string device = name;
    bool counted = false;
    try {
        Drive drive(name);
        // Two names for the same drive, such as /dev/st0 and /dev/nst0, give the same node, so the
        // check below writes the drive only once.
        device = drive.node();
        if (!seen.insert(device).second)
            return;
        // From here the node is already in seen, so the catch must not test it again; doing so
        // would find it and drop the drive_up 0 sample.
        counted = true;
        Statistics stats(drive);
        kro_health h{};
        // A failure here is caught below and becomes drive_up 0, because no sample of this drive
        // has been added yet.
        if (kro_get_health(drive.get(), &h) < 0)
            fail_with_library_error("cannot ask " + device + " how it is doing");

        DriveSamples s(out, device);
        s.add(kDriveUp, 1);
        s.add(kDriveInfo, 1,
              {{"vendor", stats.string(KRO_VENDOR_ID)},
               {"product", stats.string(KRO_PRODUCT_ID)},
               {"serial", stats.string(KRO_SERIAL_NUM)},
               {"firmware", stats.string(KRO_FIRMWARE)}});
        s.add(kDriveBusy, drive.busy() ? 1 : 0);
        s.add(kDriveReady, bit(stats.flag(KRO_READY)));
        add_counters(s, h.counters);
        add_tapealert(s, h);
        s.add(kDrivePowerOn, scaled(stats.number(KRO_POWER_HOURS), kSecondsPerHour));
        s.add(kDriveTapeMotion, scaled(stats.number(KRO_MOTION_HRS), kSecondsPerHour));
        add_tape(s, drive, stats);
    } catch (const Failure &f) {
        // When opening failed, duplicates are judged by the name as given, so a failing name
        // listed twice gives one sample.
        if (!counted && !seen.insert(device).second)
            return;
        // The library's code name and the one-line message become the code and reason labels.
        DriveSamples(out, device).add(kDriveUp, 0, {{"code", f.code()}, {"reason", f.what()}});
    }
}

Report metrics(const std::vector<std::string> &devices, const std::string &textfile) {
    Exposition out(kFamilies);
    // The timestamp is added once per run, with no labels, before any drive is collected.
    out.add(kCollectionTimestamp, Json::object(), now_seconds());
    std::set<std::string> seen;
    // With no DEV given, every listed node is collected; otherwise the names are collected in the
    // order they were given.
    if (devices.empty()) {
        for (const ListedDrive &d : list_tape_drives())
            collect(out, seen, d.node);
    } else {
        for (const std::string &d : devices)
            collect(out, seen, d);
    }
    Json body = {{"metrics", out.document()}};
    if (!textfile.empty()) {
        // The file gets the same text that standard output would get, since both are built from
        // body["metrics"].
        replace_file_atomically(textfile, "kro.prom", exposition_text(body["metrics"]));
        body["textfile"] = textfile + "/kro.prom";
    }
    return {body, [](const Json &b, std::FILE *file) {
                // When a textfile was written, the text form prints nothing: the samples went to
                // the file, and the body keeps its path.
                if (!b.contains("textfile"))
                    std::fputs(exposition_text(b["metrics"]).c_str(), file);
            }};
}

} // namespace

Runner define_metrics(CLI::App &sub) {
    // The option storage is shared with the runner, so it outlives this function; CLI11 fills it
    // during parsing, and the runner reads it later.
    auto devices = std::make_shared<std::vector<std::string>>();
    auto textfile = std::make_shared<std::string>();
    sub.add_option("DEV", *devices, "the drives' device names; every drive of the host without");
    sub.add_option("--textfile", *textfile,
                   "write DIR/kro.prom atomically instead of standard output, for the node "
                   "exporter's textfile collector")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    return [devices, textfile] { return metrics(*devices, *textfile); };
}

} // namespace kro::cli
