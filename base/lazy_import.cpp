#include "base/lazy_import.h"

extern "C" FARPROC WINAPI LazyImportBind(LazyImportSlot *slot) {
    LazyLibrary *library = slot->library;
    if (!library->module) {
        // From the system folder even where the search would look elsewhere
        // first; only systems without the flag need the plain load, and
        // there the known DLLs come from the system folder anyway.
        library->module = LoadLibraryExW(library->name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library->module) {
            library->module = LoadLibraryW(library->name);
        }
    }
    FARPROC proc = library->module ? GetProcAddress(library->module, slot->name) : nullptr;
    if (proc) {
        slot->proc = proc;
    }
    return proc;
}
