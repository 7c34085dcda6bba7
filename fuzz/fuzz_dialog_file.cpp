// qkdlg.dat as the runtime library reads it.
#include "fuzz/fuzz_support.h"
#include "zuduve/dialog_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<DialogDef> dialogs;
    DataError error;
    if (!ParseDialogFile(text, &dialogs, &error)) {
        FUZZ_CHECK(!error.problem.empty());
        return 0;
    }
    for (const DialogDef &dialog : dialogs) {
        FUZZ_CHECK(FindDialog(dialogs, dialog.name) != nullptr);
        for (const ControlDef &control : dialog.controls) {
            FUZZ_CHECK(control.id == kNoControlId || (control.id >= 0 && control.id <= 65535));
            IsWindowKind(control.kind);
        }
    }
    return 0;
}
