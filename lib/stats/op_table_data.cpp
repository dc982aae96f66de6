// Which statistics queries each drive answers: rows of {SCSI level digit
// followed by product identifier, operation word}, matched in order.
#include "kro/stats.h"

namespace {

#define DO(name) KRO_DO_##name

/* clang-format off */

// Operation words by drive family.
constexpr int64_t ait_word          = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(LS) | DO(VS_RS) | DO(TUR)
                                    | DO(RP) | DO(MS_P0F) | DO(AIT_RS);
constexpr int64_t exabyte_8200_word = DO(INQ) | DO(MS) | DO(RS) | DO(EXB_RS) | DO(VS_RS) | DO(TUR)
                                    | DO(COUNT_ADJUST);
constexpr int64_t exabyte_8500_word = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(EXB_RS) | DO(VS_RS)
                                    | DO(TUR) | DO(RP_SOMETIMES);
constexpr int64_t exabyte_8505_word = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(EXB_RS) | DO(LS)
                                    | DO(VS_RS) | DO(EXB_RETRIES) | DO(TUR) | DO(RP_SOMETIMES)
                                    | DO(MS_P20);
constexpr int64_t exabyte_8900_word = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(EXB_RS) | DO(LS)
                                    | DO(VS_RS) | DO(EXB_RETRIES) | DO(TUR) | DO(RP_SOMETIMES)
                                    | DO(MS_P0F) | DO(MS_P21);
// The first Ultrium generation, and the StorageTek drives of its time.
constexpr int64_t ultrium1_word     = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(LS) | DO(VS_RS)
                                    | DO(TUR) | DO(RP_SOMETIMES) | DO(MS_P10) | DO(MS_P0F);
constexpr int64_t dlt_word          = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(LS) | DO(VS_RS)
                                    | DO(DLT_RS) | DO(TUR) | DO(RP) | DO(MS_P10);
constexpr int64_t tz8_word          = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(LS) | DO(VS_RS)
                                    | DO(DLT_RS) | DO(TUR) | DO(RP) | DO(MS_P0F);
// Any other drive by the SCSI level it reports: level 1, and levels 2 and 3.
constexpr int64_t scsi1_word        = DO(INQ) | DO(MS) | DO(RS) | DO(TUR);
constexpr int64_t scsi2_word        = DO(INQ) | DO(SN) | DO(MS) | DO(RS) | DO(LS) | DO(TUR)
                                    | DO(RP) | DO(MS_P0F);
// Drives of this decade report SCSI level 5 to 7 (digits 1 to 3). What
// every level-2 and level-3 drive gets, and besides: TapeAlert flags, the
// standard sequential-access and volume statistics pages, and the cartridge
// memory.
constexpr int64_t modern_word       = scsi2_word | DO(TAPE_ALERT) | DO(VOLUME_STATS)
                                    | DO(READ_ATTR);

} // namespace

const kro_stat_op kro_stat_op_tab[] = {
    {"2SDX",          ait_word},
    {"1EXB-8200",     exabyte_8200_word},
    {"2EXB-8200",     exabyte_8200_word},
    {"2EXB-8510",     exabyte_8500_word},
    {"1EXB-8500",     exabyte_8500_word},
    {"2EXB-8500",     exabyte_8500_word},
    {"2EXB-8505",     exabyte_8505_word},
    {"2EXB-8205",     exabyte_8505_word},
    {"2EXB-8900",     exabyte_8900_word},
    {"2Mammoth2",     exabyte_8900_word},
    {"3ULT3580-TD1",  ultrium1_word},
    {"3ULT06242-XXX", ultrium1_word},
    {"2ULT3580-TD1",  ultrium1_word},
    {"3T9940A",       ultrium1_word},
    {"3T9940B",       ultrium1_word},
    {"39840",         ultrium1_word},
    {"1T10000C",      ultrium1_word},
    {"2DLT",          dlt_word},
    {"2SDLT320",      dlt_word},
    {"2TZ8",          tz8_word},
    {"1ULT3580-",     modern_word},
    {"2ULT3580-",     modern_word},
    {"3ULT3580-",     modern_word},
    {"1ULTRIUM-",     modern_word},
    {"2ULTRIUM-",     modern_word},
    {"3ULTRIUM-",     modern_word},
    {"1Ultrium ",     modern_word},
    {"2Ultrium ",     modern_word},
    {"3Ultrium ",     modern_word},
    {"103592",        modern_word},
    {"203592",        modern_word},
    {"303592",        modern_word},
    {"3",             scsi2_word},
    {"2",             scsi2_word},
    {"1",             scsi1_word},
    {"",              0},       /* every other key */
    {nullptr,         0},
};
/* clang-format on */

