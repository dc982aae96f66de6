// Statistics collection from the drive: which queries the drive's operation
// word allows, in which order, and what the descriptor itself knows.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "entry/looking_only.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro.h"
#include "kro/collect.h"
#include "kro/lookup.h"
#include "scsi/pages.h"
#include "stats/collect.h"
#include "stats/decode.h"
#include "stats/record.h"

namespace kro::collect {
namespace {

// Messages of the collection.
constexpr const char *kFailedFormat = "kro_get_stats, %d scsi requests failed\n";
constexpr const char *kExecFailed = "kro_get_stats: exec of kro_suid failed\n";

// What a SCSI command returns when the drive answered CHECK CONDITION (its
// status, negated): the drive is there and said why it did not comply.
constexpr int kCheckCondition = -2;

bool has(long word, long bit) { return (word & bit) != 0; }

// What a collection gathers: every statistic the drive's operation word
// allows, or only those that tell a file mark from blank tape.
enum class Scope { everything, end_of_data };

// One collection against one descriptor: sends the queries, counts the
// failures and gathers the statistics.
class Collection {
  public:
    Collection(kro_descriptor d, Scope scope) : d_(d), scope_(scope) {}

    void run();
    int failures() const { return failures_; }
    // The pass-through device could not be opened at all (no such device,
    // none that belongs to the drive, or another process holds the drive):
    // the collection stopped, and the outcome of that open stands.
    bool unreachable() const { return unreachable_; }
    Collected &stats() { return out_; }
    // Whether queries were sent and the drive answered none of them (a
    // check condition is an answer: a drive without a tape says so).
    bool unanswered() const { return asked_ && !answered_; }
    // Reports what kept the first unanswered query from the drive (no
    // device, a busy drive, ...) as the library's outcome.
    void report_unanswered() const {
        kro_errno = unanswered_code_;
        kro_eprintf("%s", unanswered_message_.c_str());
    }

  private:
    // Sends a receiving query; returns the bytes received or a negative
    // result. `reply_len` overrides the template's length when positive.
    int send(const scsi::Query &q, std::uint8_t *buffer, int reply_len = 0, std::uint8_t page = 0);
    Bytes received(int n) const { return Bytes(reply_.data(), static_cast<std::size_t>(n)); }
    void failed() { ++failures_; }
    std::string prod_id() const { return d_->prod_id ? d_->prod_id : ""; }

    void test_unit_ready();
    void short_sense();
    void inquiry();
    void extended_sense();
    void serial_number();
    void mode_sense();
    void mode_page(const scsi::Query &q, bool (*decode)(Bytes, Collected &));
    void read_position();
    void log_pages();
    void density_report();
    void partition_page();
    void cartridge_memory();
    void end_of_data_figures();

    kro_descriptor d_;
    Scope scope_;
    Collected out_;
    long word_ = 0;
    int failures_ = 0;
    bool asked_ = false;
    bool answered_ = false;
    int unanswered_code_ = KRO_SUCCESS;
    std::string unanswered_message_;
    bool unreachable_ = false;
    int tur_result_ = 0;
    std::optional<int> density_code_;
    std::optional<double> exabyte_remaining_;
    std::array<std::uint8_t, scsi::kReplyBufferSize> reply_{};
    std::array<std::uint8_t, scsi::kReplyBufferSize> page_list_{}; // the supported log pages
};

int Collection::send(const scsi::Query &q, std::uint8_t *buffer, int reply_len, std::uint8_t page) {
    if (unreachable_)
        return -1;
    auto cdb = q.cdb;
    if (q.cdb[0] == scsi::kLogSense.cdb[0])
        cdb[scsi::kLogSensePageByte] = page;
    const int n = reply_len > 0 ? reply_len : q.reply_len;
    if (n > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(n));
    const int res = kro_do_scsi_command(d_, q.op, cdb.data(), q.cdb_len, n > 0 ? buffer : nullptr,
                                        n, scsi::kQueryTimeout, 0);
    asked_ = true;
    if (res >= 0 || res == kCheckCondition) {
        answered_ = true;
    } else if (unanswered_code_ == KRO_SUCCESS) {
        unanswered_message_ = kro_get_error(&unanswered_code_);
    }
    if (res < 0 && d_->scsi_descriptor < 0)
        unreachable_ = true;
    // A transport never reports more than asked; keep the decoders inside
    // the buffer even if one did.
    return res > n ? n : res;
}

void Collection::run() {
    const char *controller = d_->controller;
    word_ =
        controller != nullptr && std::strncmp(controller, "SCSI", 4) == 0 ? KRO_DO_START_SCSI : 0;
    if (has(word_, KRO_DO_TUR))
        test_unit_ready();
    if (has(word_, KRO_DO_RS))
        short_sense();
    if (has(word_, KRO_DO_INQ))
        inquiry();
    if (scope_ == Scope::end_of_data) {
        end_of_data_figures();
        return;
    }
    if (has(word_, KRO_DO_VS_RS))
        extended_sense();
    if (has(word_, KRO_DO_SN))
        serial_number();
    if (has(word_, KRO_DO_MS))
        mode_sense();
    if (has(word_, KRO_DO_MS_P0F))
        mode_page(scsi::kModeSenseP0F, decode_mode_page_0f);
    if (has(word_, KRO_DO_MS_P10))
        mode_page(scsi::kModeSenseP10, decode_mode_page_10);
    if (has(word_, KRO_DO_MS_P20) && density_code_ == 0)
        mode_page(scsi::kModeSenseP20, decode_mode_page_20);
    if (has(word_, KRO_DO_RP | KRO_DO_RP_SOMETIMES))
        read_position();
    if (has(word_, KRO_DO_LS))
        log_pages();
    if (has(word_, KRO_DO_READ_ATTR))
        cartridge_memory();
    if (has(word_, KRO_DO_MS_P21))
        partition_page();
}

// The sense key came with the unit's readiness; the block position comes
// from READ POSITION. Only a drive that reports no position is asked for the
// tape remaining, by the queries that report it (the long sense of some
// models, the log pages), in the order of the whole collection.
void Collection::end_of_data_figures() {
    if (has(word_, KRO_DO_RP | KRO_DO_RP_SOMETIMES))
        read_position();
    if (out_.has(KRO_BLOC_LOC))
        return;
    if (has(word_, KRO_DO_VS_RS))
        extended_sense();
    if (has(word_, KRO_DO_LS))
        log_pages();
}

void Collection::test_unit_ready() {
    tur_result_ = send(scsi::kTestUnitReady, nullptr);
    out_.set_int(KRO_TUR_STATUS, -tur_result_);
    if (tur_result_ < 0) {
        out_.set(KRO_READY, "0");
        out_.set(KRO_TNP, "1");
    } else {
        out_.set(KRO_READY, "1");
    }
}

void Collection::short_sense() {
    // After a check condition the transport has fetched the sense data
    // already; asking again would only return NO SENSE. Other failures
    // leave nothing of this drive's in that buffer.
    if (tur_result_ == kCheckCondition) {
        decode_short_sense(Bytes(kro_sensebuf, sizeof kro_sensebuf), out_);
        return;
    }
    const int n = send(scsi::kRequestSense, reply_.data());
    if (n < 0 || !decode_short_sense(received(n), out_))
        failed();
}

void Collection::inquiry() {
    const int n = send(scsi::kInquiry, reply_.data());
    InquiryResult id;
    if (n < 0 || !decode_inquiry(received(n), out_, id)) {
        failed();
        return;
    }
    if (d_->prod_id == nullptr || id.product != d_->prod_id) {
        char *copy = strdup(id.product.c_str());
        if (copy != nullptr) {
            std::free(d_->prod_id);
            d_->prod_id = copy;
        }
    }
    const std::string key = std::to_string(id.scsi_level) + kro_unalias(prod_id().c_str());
    word_ = kro_get_stat_ops(key.c_str());
}

void Collection::extended_sense() {
    const int n = send(scsi::kRequestSense32, reply_.data());
    const ExtendedSenseLayouts layouts = {has(word_, KRO_DO_EXB_RS), has(word_, KRO_DO_EXB_RETRIES),
                                          has(word_, KRO_DO_DLT_RS), has(word_, KRO_DO_AIT_RS)};
    if (n < 0 || !decode_extended_sense(received(n), layouts, prod_id(), d_->data_direction, out_,
                                        exabyte_remaining_))
        failed();
}

void Collection::serial_number() {
    const int n = send(scsi::kInquirySerial, reply_.data());
    if (n < 0 || !decode_serial_number(received(n), out_))
        failed();
}

void Collection::mode_sense() {
    int n = send(scsi::kModeSense, reply_.data());
    if (n == -2)
        n = send(scsi::kModeSense, reply_.data());
    ModeResult m{};
    if (n < 0 || !decode_mode_header(received(n), prod_id(), d_->data_direction, exabyte_remaining_,
                                     has(word_, KRO_DO_COUNT_ADJUST), out_, m)) {
        failed();
        return;
    }
    density_code_ = m.density_code;
    const kro_devinfo *row = nullptr;
    for (int i = 0; i < KRO_MAX_DEVS && d_->devinfo[i].device_name != nullptr; ++i) {
        if (d_->devinfo[i].hwdens == m.density_code) {
            row = &d_->devinfo[i];
            break;
        }
    }
    // A device file that leaves the density to the drive (code 0) works in
    // whatever code the drive reports for the tape.
    if (row == nullptr && d_->which_is_default >= 0 &&
        d_->devinfo[d_->which_is_default].hwdens == 0)
        row = &d_->devinfo[d_->which_is_default];
    if (row != nullptr) {
        out_.set_int(KRO_TRANS_DENSITY, row->density);
        out_.set_int(KRO_TRANS_COMPRESS, row->mode);
    }
}

void Collection::mode_page(const scsi::Query &q, bool (*decode)(Bytes, Collected &)) {
    const int n = send(q, reply_.data());
    if (n < 0 || !decode(received(n), out_))
        kro_errno = KRO_EPARTIALSTAT;
}

void Collection::read_position() {
    const int n = send(scsi::kReadPosition, reply_.data());
    int partition = 0;
    if (n < 0 || !decode_read_position(received(n), out_, partition)) {
        if (!has(word_, KRO_DO_RP_SOMETIMES))
            failed();
    }
}

void Collection::log_pages() {
    const int listed = send(scsi::kLogSense, page_list_.data(), 0, scsi::kLogPageList);
    const std::vector<std::uint8_t> pages = decode_log_page_list(
        Bytes(page_list_.data(), listed > 0 ? static_cast<std::size_t>(listed) : 0));
    for (const std::uint8_t page : pages) {
        KRO_TRACE(2, "Page %d\n", page);
        const bool standard = standard_page_wanted(page, word_);
        if (!log_page_fetched(page) && !standard)
            continue;
        const int n = send(scsi::kLogSense, reply_.data(), 0,
                           static_cast<std::uint8_t>(page | scsi::kLogSenseCumulative));
        if (n < 0) {
            failed();
            continue;
        }
        if (standard && !decode_standard_page(page, received(n), out_)) {
            failed();
            continue;
        }
        // Pages of other models' layouts are asked for but not decoded.
        if (!log_page_wanted(page, prod_id(), out_))
            continue;
        bool wants_density_report = false;
        if (!decode_log_page(page, received(n), out_, wants_density_report)) {
            failed();
            continue;
        }
        if (wants_density_report)
            density_report();
    }
}

void Collection::density_report() {
    const int n = send(scsi::kDensitySupport, reply_.data(), density_report_length(prod_id()));
    if (n < 0) {
        KRO_TRACE(2, "Report Density Support returned %d\n", n);
        failed();
        return;
    }
    if (!decode_density_report(received(n), prod_id(), out_))
        failed();
}

void Collection::partition_page() {
    // Not counted when it fails: only some tapes of these drives are
    // partitioned.
    const int n = send(scsi::kModeSenseP21, reply_.data());
    if (n >= 0)
        decode_mode_page_21(received(n), out_);
}

void Collection::cartridge_memory() {
    // Not counted when it fails: a cartridge whose memory cannot be read
    // may still be read and written.
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(scsi::kReadAttribute.reply_len));
    const int n = send(scsi::kReadAttribute, reply.data());
    if (n >= 0)
        decode_attributes(Bytes(reply.data(), static_cast<std::size_t>(n)), out_);
}

// The descriptor's own bookkeeping; on the privileged path these replace
// what the helper process reported, which cannot know them.
void store_descriptor_counters(kro_descriptor d, kro_stat_buf b) {
    const std::pair<int, long long> values[] = {
        {KRO_FILE_NUMBER, d->current_file}, {KRO_BLOCK_NUMBER, d->current_block},
        {KRO_USER_READ, d->readkb},         {KRO_USER_WRITE, d->writekb},
        {KRO_N_READS, d->nreads},           {KRO_N_WRITES, d->nwrites},
        {KRO_F_RETRIES, d->nretries},       {KRO_RESETS, d->nfailretries},
        {KRO_HARD_ERRORS, d->nresets},      {KRO_UNC_WRITE, d->nharderrors},
    };
    for (const auto &[n, v] : values)
        set_stat(b, n, std::to_string(v).c_str(), nullptr);
}

// Runs the whole collection in the privileged helper and reads back its
// statistics dump and report. A helper that cannot be executed sends no
// dump; the dump's reader leaves the report that comes instead unread.
int collect_through_helper(kro_descriptor d, kro_stat_buf b) {
    const char *args[3];
    std::size_t n = 0;
    if (d->data_direction == KRO_DIR_WRITING)
        args[n++] = "-w";
    args[n++] = "-s";
    args[n++] = d->basename;
    return kro::run_suid_helper(d, std::span<const char *const>(args, n), kExecFailed,
                                "kro_get_stats",
                                {.read = [b](std::FILE *in) { kro_undump_stats(b, in); }});
}

int get_stats(kro_descriptor d, kro_stat_buf b, Scope scope) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_stats")) < 0)
        return -1;
    if (kro::check_pointer(b, "kro_get_stats", "statistics buffer pointer") < 0)
        return -1;
    // Release what an earlier collection left in the record.
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        set_stat(b, n, nullptr, nullptr);

    if (kro::needs_suid_helper(d)) {
        const int result = collect_through_helper(d, b);
        store_descriptor_counters(d, b);
        return result;
    }

    store_descriptor_counters(d, b);
    Collection c(d, scope);
    Collected &out = c.stats();
    if (d->controller != nullptr)
        out.set(KRO_CONTROLLER, d->controller);
    if (d->current_valid == 1)
        out.set_flag(KRO_BOT, d->current_block == 0 && d->current_file == 0);
    c.run();
    // A drive that answered nothing (none there, busy, its device refused)
    // gave none of the statistics asked for: not an empty drive, a failure.
    if (c.unanswered()) {
        c.report_unanswered();
        return -1;
    }
    if (c.unreachable())
        return -1;

    for (int n = 0; n < KRO_NUM_STATS; ++n)
        if (const std::string *v = out.get(n))
            set_stat(b, n, v->c_str(), nullptr);

    if (c.failures() > 0 && !out.nonzero(KRO_TNP)) {
        kro_eprintf(kFailedFormat, c.failures());
        kro_errno = KRO_EPARTIALSTAT;
        return -1;
    }
    return 0;
}

} // namespace
} // namespace kro::collect

extern "C" int kro_get_stats(kro_descriptor d, kro_stat_buf b) {
    return kro::c_border("kro_get_stats", -1, [&] {
        const kro::LookingOnly looking;
        return kro::collect::get_stats(d, b, kro::collect::Scope::everything);
    });
}

int kro::collect_end_of_data_stats(kro_descriptor d, kro_stat_buf b) {
    return kro::c_border("kro_get_stats", -1, [&] {
        const kro::LookingOnly looking;
        return kro::collect::get_stats(d, b, kro::collect::Scope::end_of_data);
    });
}

extern "C" int kro_stats_status(kro_descriptor d, int time_out) {
    thread_local kro::OwnedStat kept;
    kro_stat_buf record = kro::kept_record(kept);
    if (record == nullptr)
        return -1;
    const int collected = kro_get_stats(d, record);
    if (collected < 0)
        return kro_errno == KRO_EBUSY ? KRO_BUSY : collected;

    auto set = [record](int n) {
        const char *v = record->value[n];
        return v != nullptr && std::atoi(v) != 0;
    };
    while (time_out > 0 && !set(KRO_READY)) {
        sleep(1);
        kro_get_stats(d, record);
        --time_out;
    }

    int status = 0;
    if (set(KRO_BOT)) {
        KRO_TRACE(3, "setting ABOT flag\n");
        status |= KRO_ABOT;
    }
    if (set(KRO_EOM)) {
        KRO_TRACE(3, "setting AEOT flag\n");
        status |= KRO_AEOT | KRO_AEW;
    }
    if (set(KRO_WRITE_PROT)) {
        KRO_TRACE(3, "setting PROT flag\n");
        status |= KRO_PROT;
    }
    if (set(KRO_READY)) {
        KRO_TRACE(3, "setting ONLINE flag\n");
        status |= KRO_ONLINE;
    }
    return status;
}
