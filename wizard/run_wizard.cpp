#include "wizard/run_wizard.h"

#include <stdlib.h>

#include "runtime/runtime_library.h"

// Shows no page: seeds the exit code and returns what the library holds for it.
int RunWizard() {
    SetVar(L"EXITCODE", L"0");
    const wchar_t *text = EvalVar(L"%EXITCODE%");
    if (!text) {
        return -1;
    }
    return static_cast<int>(wcstol(text, nullptr, 10));
}
