#include "extract/extraction_state.h"

#include <commctrl.h>
#include <math.h>

int ProgressPercent(uint64_t done, uint64_t total) {
    if (total == 0) {
        return 0;
    }
    double share = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    return static_cast<int>(round(share));
}

void SetProgressPosition() {
    if (extractionState.totalWork == 0) {
        return;
    }
    HWND bar = extractionState.progressBar.load();
    if (extractionState.silent || !bar) {
        return;
    }
    SendMessageW(
        bar, PBM_SETPOS,
        static_cast<WPARAM>(ProgressPercent(extractionState.doneWork, extractionState.totalWork)),
        0);
}
