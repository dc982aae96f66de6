// The TapeAlert flags for programs: a flag's row of the table, and the
// words for a severity.
#include "stats/tape_alert_table.h"

#include <iterator>

extern "C" {

const kro_tape_alert *kro_tape_alert_flag(int flag) {
    if (flag < 1 || flag > KRO_TAPE_ALERT_FLAGS)
        return nullptr;
    return &kro::collect::kTapeAlerts[flag - 1];
}

const char *kro_tape_alert_severity(int severity) {
    using kro::collect::kAlertSeverityNames;
    if (severity < 0 || severity >= static_cast<int>(std::size(kAlertSeverityNames)))
        return kAlertSeverityNames[KRO_ALERT_NONE];
    return kAlertSeverityNames[severity];
}

} // extern "C"
