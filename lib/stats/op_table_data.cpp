// Which statistics queries each drive answers: rows of {SCSI level digit
// followed by product identifier, operation word}, matched in order.
#include "kro/stats.h"

/* clang-format off */
const kro_stat_op kro_stat_op_tab[] = {
    {"2SDX",          0x50C6F},
    {"1EXB-8200",     0x845D},
    {"2EXB-8200",     0x845D},
    {"2EXB-8510",     0x145F},
    {"1EXB-8500",     0x145F},
    {"2EXB-8500",     0x145F},
    {"2EXB-8505",     0x557F},
    {"2EXB-8205",     0x557F},
    {"2EXB-8900",     0x3157F},
    {"2Mammoth2",     0x3157F},
    {"3ULT3580-TD1",  0x1346F},
    {"3ULT06242-XXX", 0x1346F},
    {"2ULT3580-TD1",  0x1346F},
    {"3T9940A",       0x1346F},
    {"3T9940B",       0x1346F},
    {"39840",         0x1346F},
    {"1T10000C",      0x1346F},
    {"2DLT",          0x2E6F},
    {"2SDLT320",      0x2E6F},
    {"2TZ8",          0x10E6F},
    // Drives of this decade report SCSI level 5 to 7 (digits 1 to 3). What
    // every level-2 and level-3 drive gets, and besides: TapeAlert flags,
    // the standard sequential-access and volume statistics pages, and the
    // cartridge memory (0x10C2F | 0x80000 | 0x100000 | 0x200000).
    {"1ULT3580-",     0x390C2F},
    {"2ULT3580-",     0x390C2F},
    {"3ULT3580-",     0x390C2F},
    {"1ULTRIUM-",     0x390C2F},
    {"2ULTRIUM-",     0x390C2F},
    {"3ULTRIUM-",     0x390C2F},
    {"1Ultrium ",     0x390C2F},
    {"2Ultrium ",     0x390C2F},
    {"3Ultrium ",     0x390C2F},
    {"103592",        0x390C2F},
    {"203592",        0x390C2F},
    {"303592",        0x390C2F},
    {"3",             0x10C2F},
    {"2",             0x10C2F},
    {"1",             0x40D},
    {"",              0},       /* every other key */
    {nullptr,         0},
};
/* clang-format on */
