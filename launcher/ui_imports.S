/* The program's user-interface imports, bound on first use
   (base/lazy_import.h): a run that shows no box loads neither user32 nor
   ole32, nor the common controls. LoadStringW is answered without user32
   (image_string.cpp). */
#include "base/lazy_import.inc"

LAZY_LIBRARY user32, "user32.dll"
LAZY_LIBRARY ole32, "ole32.dll"
LAZY_LIBRARY comctl32, "comctl32.dll"
LAZY_IMPORT_TABLE

LAZY_IMPORT user32, EnableWindow, 8
LAZY_IMPORT user32, GetWindowTextW, 12
LAZY_IMPORT user32, GetWindowThreadProcessId, 8
LAZY_IMPORT user32, MessageBoxW, 16
LAZY_IMPORT user32, MsgWaitForMultipleObjects, 20
LAZY_IMPORT user32, PeekMessageW, 20
LAZY_IMPORT user32, SendMessageW, 16
LAZY_IMPORT user32, SetFocus, 4
LAZY_IMPORT user32, SetWindowTextW, 8
LAZY_IMPORT user32, ShowWindow, 8
LAZY_IMPORT ole32, CoInitialize, 4
LAZY_IMPORT ole32, CoTaskMemFree, 4
LAZY_IMPORT comctl32, InitCommonControls, 0

/* LoadStringW's slot lies in image_string.cpp. */
LAZY_DIRECT_CALL LoadStringW, 16
