// Shell texts that name the drive behind a device file, one per system the
// table knows. They are printf formats: the numbers parsed from the device
// name fill their conversions, and a literal percent sign is written "%%".
// Each sets a plain IFS and PATH first so that the caller's environment
// cannot change which programs run or how their output is split.
#include "kro/table.h"

/* clang-format off */

// /dev/rmt/tpsBdT: the drive at host adapter B, target T. /proc/scsi/scsi
// has a "Host: scsiB Channel: .. Id: TT Lun: .." line followed by the
// "Vendor: ... Model: ... Rev: ..." line of that device.
const char LINUXrmtfind[] =
    "IFS=' \t\n'\n"
    "PATH=/bin:/usr/bin:/sbin:/usr/sbin\n"
    "export PATH\n"
    "while read -r tag host chtag channel idtag id rest\n"
    "do\n"
    "    if [ \"$tag\" = Host: ] && [ \"$host\" = scsi%d ] && [ \"$id\" = %02d ]\n"
    "    then\n"
    "        read -r line\n"
    "        echo \"$line\" | sed -n 's/.*Model: *\\(.*[^ ]\\) *Rev:.*/\\1/p'\n"
    "        break\n"
    "    fi\n"
    "done < /proc/scsi/scsi\n";

// /dev/nstN: the N-th sequential-access device (counting from 0) in the
// order /proc/scsi/scsi lists them; each device's Model line comes before
// its Type line.
const char LINUXfind[] =
    "IFS=' \t\n'\n"
    "PATH=/bin:/usr/bin:/sbin:/usr/sbin\n"
    "export PATH\n"
    "n=0\n"
    "model=\n"
    "while read -r line\n"
    "do\n"
    "    case $line in\n"
    "    *Model:*)\n"
    "        model=$(echo \"$line\" | sed 's/.*Model: *\\(.*[^ ]\\) *Rev:.*/\\1/') ;;\n"
    "    *Sequential-Access*)\n"
    "        if [ \"$n\" -eq %d ]\n"
    "        then\n"
    "            echo \"$model\"\n"
    "            break\n"
    "        fi\n"
    "        n=$((n + 1)) ;;\n"
    "    esac\n"
    "done < /proc/scsi/scsi\n";

// /dev/rmt/N links to .../<hba>@.../st@<target hex>,0:<suffix>. The host
// adapter's instance comes from /etc/path_to_inst; the boot messages say
// "stK at <hba><i>: target <t> lun 0" and later "stK: <... Product '<id>' ...>".
const char SunOSfind_dev[] =
    "IFS=' \t\n'\n"
    "PATH=/usr/bin:/usr/sbin:/bin:/sbin\n"
    "export PATH\n"
    "phys=$(ls -l /dev/rmt/%d | sed 's/^.*-> *//; s/^.*\\/devices//; s/:.*$//')\n"
    "hba=$(echo \"$phys\" | sed 's/\\/st@[^/]*$//')\n"
    "target=$(printf '%%d' 0x$(echo \"$phys\" | sed 's/^.*\\/st@\\([0-9a-f]*\\),.*$/\\1/'))\n"
    "ctlr=$(grep \"^\\\"$hba\\\" \" /etc/path_to_inst | sed 's/^\"[^\"]*\" *\\([0-9]*\\) *\"\\([^\"]*\\)\"$/\\2\\1/')\n"
    "st=$(dmesg | sed -n \"s/^.*[: ]\\(st[0-9]*\\) at $ctlr: target $target lun 0.*$/\\1/p\" | tail -1)\n"
    "dmesg | sed -n \"s/^.*[: ]$st: <.*Product '\\([^']*\\)'.*$/\\1/p\" | tail -1\n";

// /dev/rmtN: the minor number holds the unit (bus * 8 + target) above its
// low ten bits; the device listing has one "Product Id:" line per device.
const char OSF1find[] =
    "IFS=' \t\n'\n"
    "PATH=/sbin:/usr/sbin:/bin:/usr/bin\n"
    "export PATH\n"
    "set -- $(ls -l /dev/rmt%dh | sed 's/,/ /')\n"
    "minor=$6\n"
    "bus=$((minor / 8192))\n"
    "target=$((minor / 1024 - bus * 8))\n"
    "scu show edt bus $bus target $target lun 0 | sed -n 's/^ *Product Id: *//p'\n";

// The vital product data of rmtN has a "Machine Type and Model......<id>" line.
const char AIXfind[] =
    "IFS=' \t\n'\n"
    "PATH=/usr/bin:/usr/sbin:/bin:/sbin\n"
    "export PATH\n"
    "lscfg -v -l rmt%d | sed -n 's/^ *Machine Type and Model\\.*//p'\n";

// /dev/rmt/tpsCdT: controller C, unit T; the hardware inventory names the
// drive type after the colon.
const char IRIXfind[] =
    "IFS=' \t\n'\n"
    "PATH=/bin:/usr/bin:/sbin:/usr/sbin:/etc\n"
    "export PATH\n"
    "hinv -c tape | sed -n 's/^ *Tape drive: unit %2$d on SCSI controller %1$d: *//p'\n";

const char IRIXfindVME[] =
    "IFS=' \t\n'\n"
    "PATH=/bin:/usr/bin:/sbin:/usr/sbin:/etc\n"
    "export PATH\n"
    "hinv -c tape | sed -n 's/^ *Tape drive: unit %2$d on VME-SCSI controller %1$d: *//p'\n";

// No shell to ask.
const char Win32find_dev[] = "";

/* clang-format on */
