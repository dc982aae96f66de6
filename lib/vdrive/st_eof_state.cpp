#include "vdrive/st_eof_state.h"

namespace kro::vdrive {

StEof eof_after(StEof s, StEvent e) {
    switch (e) {
    case StEvent::DataRead:
        return StEof::NoEof;
    case StEvent::FilemarkCrossed:
        return StEof::Fm;
    case StEvent::FilemarkHitAfterData:
        return StEof::FmHit;
    // Just after a file mark, end of data reads as one more zero first;
    // elsewhere st sees only a failed read and keeps its state.
    case StEvent::BlankCheck:
        return s == StEof::Fm ? StEof::Eod1 : s;
    case StEvent::ReadAtEod:
        return StEof::Eod;
    case StEvent::EodByMotion:
        return StEof::Eod;
    case StEvent::Repositioned:
        return StEof::NoEof;
    case StEvent::DataWritten:
        return StEof::NoEof;
    case StEvent::DataWrittenInEw:
        return StEof::EomOk;
    // A refused write lets the next one through, so trailers can be written.
    case StEvent::WriteRefusedInEw:
        return StEof::EomError;
    }
    return s;
}

} // namespace kro::vdrive
