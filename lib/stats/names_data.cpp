// Names and classes of the statistics, and the layout of the database record.
#include "kro/stats.h"

/* clang-format off */
const char *kro_stat_names[KRO_NUM_STATS + 1] = {
    "KRO_VENDOR_ID",        /*  0 */
    "KRO_PRODUCT_ID",       /*  1 */
    "KRO_FIRMWARE",         /*  2 */
    "KRO_SERIAL_NUM",       /*  3 */
    "KRO_CLEANING_BIT",     /*  4 */
    "KRO_READ_COUNT",       /*  5 */
    "KRO_WRITE_COUNT",      /*  6 */
    "KRO_READ_ERRORS",      /*  7 */
    "KRO_WRITE_ERR'S",      /*  8 */
    "KRO_READ_COMP",        /*  9 */
    "KRO_FILE_NUMBER",      /* 10 */
    "KRO_BLOCK_NUMBER",     /* 11 */
    "KRO_BOT",              /* 12 */
    "KRO_READY",            /* 13 */
    "KRO_WRITE_PROT",       /* 14 */
    "KRO_FMK",              /* 15 */
    "KRO_EOM",              /* 16 */
    "KRO_PEOT",             /* 17 */
    "KRO_MEDIA_TYPE",       /* 18 */
    "KRO_BLOCK_SIZE",       /* 19 */
    "KRO_BLOCK_TOTAL",      /* 20 */
    "KRO_TRANS_DENSITY",    /* 21 */
    "KRO_TRANS_COMPRESS",   /* 22 */
    "KRO_REMAIN_TAPE",      /* 23 */
    "KRO_USER_READ",        /* 24 */
    "KRO_USER_WRITE",       /* 25 */
    "KRO_CONTROLLER",       /* 26 */
    "KRO_DENSITY",          /* 27 */
    "KRO_ILI",              /* 28 */
    "KRO_SCSI_ASC",         /* 29 */
    "KRO_SCSI_ASCQ",        /* 30 */
    "KRO_PF",               /* 31 */
    "KRO_CLEANED_BIT",      /* 32 */
    "KRO_WRITE_COMP",       /* 33 */
    "KRO_TRACK_RETRY",      /* 34 */
    "KRO_UNDERRUN",         /* 35 */
    "KRO_MOTION_H-RS",      /* 36 */
    "KRO_POWER_HOURS",      /* 37 */
    "KRO_TUR_STATUS",       /* 38 */
    "KRO_BLOC_LOC",         /* 39 */
    "KRO_COUNT_ORIGIN",     /* 40 */
    "KRO_N_READS",          /* 41 */
    "KRO_N_WRITES",         /* 42 */
    "KRO_TNP",              /* 43 */
    "KRO_SENSE_KEY",        /* 44 */
    "KRO_TRANS_SENSE_KEY",  /* 45 */
    "KRO_F_RETRIES",        /* 46 */
    "KRO_RESETS",           /* 47 */
    "KRO_HARD_ERRORS",      /* 48 */
    "KRO_UNC_WRITE",        /* 49 */
    "KRO_UNC_READ",         /* 50 */
    "KRO_CMP_WRITE",        /* 51 */
    "KRO_CMP_READ",         /* 52 */
    "KRO_ERROR_CODE",       /* 53 */
    "KRO_CUR_PART",         /* 54 */
    "KRO_MOUNT_PART",       /* 55 */
    "KRO_MAX_STAT",         /* 56 */
    "KRO_CM_SERIAL",                  /*  57 */
    "KRO_CM_BARCODE",                 /*  58 */
    "KRO_CM_MANUFACTURER",            /*  59 */
    "KRO_CM_FORMAT",                  /*  60 */
    "KRO_CM_LOAD_COUNT",              /*  61 */
    "KRO_CM_MB_WRITTEN",              /*  62 */
    "KRO_CM_MB_READ",                 /*  63 */
    "KRO_TA_READ_WARNING",            /*  64 */
    "KRO_TA_WRITE_WARNING",           /*  65 */
    "KRO_TA_HARD_ERROR",              /*  66 */
    "KRO_TA_MEDIA",                   /*  67 */
    "KRO_TA_READ_FAILURE",            /*  68 */
    "KRO_TA_WRITE_FAILURE",           /*  69 */
    "KRO_TA_MEDIA_LIFE",              /*  70 */
    "KRO_TA_NOT_DATA_GRADE",          /*  71 */
    "KRO_TA_WRITE_PROTECT",           /*  72 */
    "KRO_TA_NO_REMOVAL",              /*  73 */
    "KRO_TA_CLEANING_MEDIA",          /*  74 */
    "KRO_TA_UNSUPPORTED_FORMAT",      /*  75 */
    "KRO_TA_CARTRIDGE_RECOVERABLE",   /*  76 */
    "KRO_TA_CARTRIDGE_FAILURE",       /*  77 */
    "KRO_TA_MEMORY_CHIP",             /*  78 */
    "KRO_TA_FORCED_EJECT",            /*  79 */
    "KRO_TA_READ_ONLY_FORMAT",        /*  80 */
    "KRO_TA_DIRECTORY_CORRUPTED",     /*  81 */
    "KRO_TA_NEARING_MEDIA_LIFE",      /*  82 */
    "KRO_TA_CLEAN_NOW",               /*  83 */
    "KRO_TA_CLEAN_PERIODIC",          /*  84 */
    "KRO_TA_EXPIRED_CLEANING",        /*  85 */
    "KRO_TA_INVALID_CLEANING",        /*  86 */
    "KRO_TA_RETENSION",               /*  87 */
    "KRO_TA_PORT_INTERFACE",          /*  88 */
    "KRO_TA_COOLING_FAN",             /*  89 */
    "KRO_TA_POWER_SUPPLY",            /*  90 */
    "KRO_TA_POWER_CONSUMPTION",       /*  91 */
    "KRO_TA_DRIVE_MAINTENANCE",       /*  92 */
    "KRO_TA_HARDWARE_A",              /*  93 */
    "KRO_TA_HARDWARE_B",              /*  94 */
    "KRO_TA_INTERFACE",               /*  95 */
    "KRO_TA_EJECT_MEDIA",             /*  96 */
    "KRO_TA_DOWNLOAD_FAILED",         /*  97 */
    "KRO_TA_HUMIDITY",                /*  98 */
    "KRO_TA_TEMPERATURE",             /*  99 */
    "KRO_TA_VOLTAGE",                 /* 100 */
    "KRO_TA_PREDICTIVE_FAILURE",      /* 101 */
    "KRO_TA_DIAGNOSTICS",             /* 102 */
    "KRO_TA_LOST_STATISTICS",         /* 103 */
    "KRO_TA_DIRECTORY_INVALID",       /* 104 */
    "KRO_TA_SYSTEM_AREA_WRITE",       /* 105 */
    "KRO_TA_SYSTEM_AREA_READ",        /* 106 */
    "KRO_TA_NO_START_OF_DATA",        /* 107 */
    "KRO_TA_LOADING_FAILURE",         /* 108 */
    "KRO_TA_UNLOAD_FAILURE",          /* 109 */
    "KRO_TA_AUTOMATION_INTERFACE",    /* 110 */
    "KRO_TA_FIRMWARE_FAILURE",        /* 111 */
    "KRO_TA_WORM_INTEGRITY",          /* 112 */
    "KRO_TA_WORM_OVERWRITE",          /* 113 */
    "KRO_CM_MIB_WRITTEN",             /* 114 */
    "KRO_CM_MIB_READ",                /* 115 */
    nullptr,
};

// Indexed by statistic number. combined() in the record code adds and subtracts a statistic as a
// number only when its entry differs from KRO_STAT_PLAIN, and statdb_column in the listings counts
// such entries up to n to find a database column. The entries here must therefore stay in step
// with kro_statdb_stats, whose 26 positions are exactly where this table is nonzero, in the same
// order. The last row gives a single 0 for statistic 57, and aggregate initialization zero-fills
// every later entry through 115. Changing one table without the other shifts every column after
// the change.
const int kro_numeric_tab[KRO_NUM_STATS] = {
    /*  0- 9 */ 4, 4, 4, 4, 0, 1, 1, 1, 1, 0,
    /* 10-19 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 20-29 */ 0, 0, 0, 4, 1, 1, 0, 4, 0, 0,
    /* 30-39 */ 0, 0, 0, 0, 0, 1, 1, 1, 0, 1,
    /* 40-49 */ 0, 1, 1, 0, 0, 0, 1, 1, 1, 1,
    /* 50-56 */ 1, 1, 1, 1, 0, 0, 0,
    // The cartridge and TapeAlert statistics are states, not counters of
    // the drive, and stay out of the database record.
    /* 57-115 */ 0,
};

// Maps database position k to a statistic number, in increasing order. statdb_name reads
// kro_stat_names[kro_statdb_stats[k]], while statdb_column finds a column by counting, so an entry
// out of order would label a column with the wrong name. Positions 0 to 3 are the ones
// kIdentityStats prints once above the history's columns. For example, position 8 holds statistic
// 23, so a history listing shows KRO_REMAIN_TAPE on its ninth line. The list must fill all
// KRO_NUM_STATDB positions, or the trailing ones are zero and repeat statistic 0.
const int kro_statdb_stats[KRO_NUM_STATDB] = {
     0,  1,  2,  3,  5,  6,  7,  8, 23, 24, 25, 27, 35,
    36, 37, 39, 41, 42, 46, 47, 48, 49, 50, 51, 52, 53,
};
/* clang-format on */
