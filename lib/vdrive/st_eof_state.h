// The st driver's end-of-file state machine: the events that move it and
// the one function that says where each event leads.
#pragma once

#include "vdrive/state.h"

namespace kro::vdrive {

enum class StEvent {
    DataRead,             // a block was read or spaced over
    FilemarkCrossed,      // a read, space or file-mark write ended after a file mark
    FilemarkHitAfterData, // a fixed-block read crossed a file mark after returning data
    BlankCheck,           // a read met end of data: the drive answered BLANK CHECK
    ReadAtEod,            // a read refused because st knows it is at end of data
    EodByMotion,          // a motion ended at end of data
    Repositioned,         // rewind, load, backward space, locate, a move st did not make
    DataWritten,          // a write ended before the early-warning point
    DataWrittenInEw,      // a write ended in the early-warning zone
    WriteRefusedInEw,     // a write was refused in the early-warning zone
};

StEof eof_after(StEof state, StEvent event);

// Applies an event to a stored state.
inline void apply_eof_event(StState &st, StEvent event) {
    st.eof = static_cast<uint8_t>(eof_after(static_cast<StEof>(st.eof), event));
}

} // namespace kro::vdrive
