// SCSI utility commands: every operation through SCSI, locate, and the
// inquiry, mode-page and log-page printouts.
#include "handlers.h"
#include "simple_command.h"

namespace {

// The printouts take no options and are checked against success.
int printout(int argc, char **argv, int (*op)(kro_descriptor)) {
    const kro_t_argt table[] = {
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    return kro_t_check_result(op(kro_t_fd), KRO_SUCCESS);
}

} // namespace

int kro_t_all_scsi(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_all_scsi); }

int kro_t_locate(int argc, char **argv) {
    int blockno = 0;
    const kro_t_argt table[] = {
        {"<blockno>", KRO_T_ARGV_INT, nullptr, &blockno},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    return kro_t_check_result(kro_scsi_locate(kro_t_fd, blockno), KRO_SUCCESS);
}

int kro_t_inquire(int argc, char **argv) { return printout(argc, argv, kro_inquire); }

int kro_t_modesense(int argc, char **argv) { return printout(argc, argv, kro_modesense); }

int kro_t_logsense(int argc, char **argv) { return printout(argc, argv, kro_logsense); }
