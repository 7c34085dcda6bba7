/* The runtime library's user-interface imports, bound on first use
   (base/lazy_import.h): a run without pages loads none of user32, gdi32
   and ole32. */
#include "base/lazy_import.inc"

LAZY_LIBRARY user32, "user32.dll"
LAZY_LIBRARY gdi32, "gdi32.dll"
LAZY_LIBRARY ole32, "ole32.dll"
LAZY_IMPORT_TABLE

LAZY_IMPORT gdi32, CreateCompatibleDC, 4
LAZY_IMPORT gdi32, CreateDIBSection, 24
LAZY_IMPORT gdi32, CreateFontIndirectW, 4
LAZY_IMPORT gdi32, DeleteDC, 4
LAZY_IMPORT gdi32, DeleteObject, 4
LAZY_IMPORT gdi32, EnumFontFamiliesExW, 20
LAZY_IMPORT gdi32, GetDIBits, 28
LAZY_IMPORT gdi32, GetDeviceCaps, 8
LAZY_IMPORT gdi32, GetLayout, 4
LAZY_IMPORT gdi32, GetObjectW, 12
LAZY_IMPORT gdi32, GetStockObject, 4
LAZY_IMPORT gdi32, IntersectClipRect, 20
LAZY_IMPORT gdi32, RestoreDC, 8
LAZY_IMPORT gdi32, SaveDC, 4
LAZY_IMPORT gdi32, SelectObject, 8
LAZY_IMPORT gdi32, SetBkColor, 8
LAZY_IMPORT gdi32, SetBkMode, 8
LAZY_IMPORT gdi32, SetLayout, 8
LAZY_IMPORT gdi32, SetTextColor, 8
LAZY_IMPORT ole32, CoCreateInstance, 20
LAZY_IMPORT ole32, CoInitializeEx, 8
LAZY_IMPORT ole32, CoTaskMemFree, 4
LAZY_IMPORT ole32, CoUninitialize, 0
LAZY_IMPORT user32, CallWindowProcW, 20
LAZY_IMPORT user32, CreateDialogIndirectParamW, 20
LAZY_IMPORT user32, DefWindowProcW, 16
LAZY_IMPORT user32, DestroyWindow, 4
LAZY_IMPORT user32, DispatchMessageW, 4
LAZY_IMPORT user32, DrawEdge, 16
LAZY_IMPORT user32, DrawTextW, 20
LAZY_IMPORT user32, EnableMenuItem, 12
LAZY_IMPORT user32, FillRect, 12
LAZY_IMPORT user32, GetAncestor, 8
LAZY_IMPORT user32, GetClientRect, 8
LAZY_IMPORT user32, GetCursorPos, 4
LAZY_IMPORT user32, GetDC, 4
LAZY_IMPORT user32, GetDlgCtrlID, 4
LAZY_IMPORT user32, GetDlgItem, 8
LAZY_IMPORT user32, GetFocus, 0
LAZY_IMPORT user32, GetMessageW, 16
LAZY_IMPORT user32, GetMonitorInfoW, 8
LAZY_IMPORT user32, GetNextDlgTabItem, 12
LAZY_IMPORT user32, GetPropW, 8
LAZY_IMPORT user32, GetSysColor, 4
LAZY_IMPORT user32, GetSysColorBrush, 4
LAZY_IMPORT user32, GetSystemMenu, 8
LAZY_IMPORT user32, GetWindow, 8
LAZY_IMPORT user32, GetWindowLongW, 8
LAZY_IMPORT user32, GetWindowRect, 8
LAZY_IMPORT user32, GetWindowTextW, 12
LAZY_IMPORT user32, IsChild, 8
LAZY_IMPORT user32, IsDialogMessageW, 8
LAZY_IMPORT user32, IsIconic, 4
LAZY_IMPORT user32, IsWindow, 4
LAZY_IMPORT user32, IsWindowEnabled, 4
LAZY_IMPORT user32, IsWindowVisible, 4
LAZY_IMPORT user32, LoadIconW, 8
LAZY_IMPORT user32, MapDialogRect, 8
LAZY_IMPORT user32, MessageBoxW, 16
LAZY_IMPORT user32, MonitorFromPoint, 12
LAZY_IMPORT user32, MonitorFromRect, 8
LAZY_IMPORT user32, MsgWaitForMultipleObjects, 20
LAZY_IMPORT user32, OffsetRect, 12
LAZY_IMPORT user32, PeekMessageW, 20
LAZY_IMPORT user32, PostQuitMessage, 4
LAZY_IMPORT user32, PostThreadMessageW, 16
LAZY_IMPORT user32, PtInRect, 12
LAZY_IMPORT user32, ReleaseDC, 8
LAZY_IMPORT user32, RemovePropW, 8
LAZY_IMPORT user32, ScreenToClient, 8
LAZY_IMPORT user32, SendMessageW, 16
LAZY_IMPORT user32, SetForegroundWindow, 4
LAZY_IMPORT user32, SetPropW, 12
LAZY_IMPORT user32, SetWindowLongW, 12
LAZY_IMPORT user32, SetWindowPos, 28
LAZY_IMPORT user32, SetWindowTextW, 8
LAZY_IMPORT user32, ShowWindow, 8
LAZY_IMPORT user32, SystemParametersInfoW, 16
LAZY_IMPORT user32, TranslateMessage, 4
