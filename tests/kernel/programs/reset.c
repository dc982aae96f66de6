/* Makes each drive named on the command line hold a blank tape at its
 * beginning: loaded, rewound, erased. Run before every real-kernel case, on
 * the virtual drives and in the virtual machine alike, so that every case
 * starts from the same drive state. */
#include "probe.h"

int main(int argc, char **argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        kro_descriptor d = probe_open(argv[i], 0);
        probe_scsi(d, "load", 0x1B, 0, 0x01, NULL, 0);  /* LOAD; a loaded tape stays */
        unsigned char erase[6] = {0x19, 0, 0, 0, 0, 0}; /* short ERASE: end of data here */
        if (kro_rewind(d) < 0 || kro_do_scsi_command(d, "erase", erase, 6, NULL, 0, 600, 0) < 0) {
            fprintf(stderr, "cannot blank the tape in %s: %s\n", argv[i], kro_get_error(NULL));
            status = 1;
        }
        kro_close(d);
    }
    return status;
}
