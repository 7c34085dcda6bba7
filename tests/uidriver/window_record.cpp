#include "window_record.h"

#include "window_capture.h"

#include <commctrl.h>

#include <cstdlib>

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[256];
    int n = GetClassNameW(window, name, 256);
    return std::wstring(name, n > 0 ? n : 0);
}

bool SendWithTimeout(HWND window, UINT message, WPARAM w, LPARAM l, UINT timeoutMs,
                     DWORD_PTR &result) {
    result = 0;
    return SendMessageTimeoutW(window, message, w, l, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
}

// How long one reading of an icon may wait for the control to be uncovered.
constexpr DWORD kIconLookMs = 200;

struct SystemIcon {
    UiIconKind kind;
    LPCWSTR id;
};

const SystemIcon kSystemIcons[] = {
    {UiIconKind::Error, IDI_HAND},
    {UiIconKind::Warning, IDI_EXCLAMATION},
    {UiIconKind::Question, IDI_QUESTION},
    {UiIconKind::Information, IDI_ASTERISK},
};

// Sum of per-channel differences between the captured control and a local
// rendering of the candidate icon, both at the control's top left.
uint64_t Difference(const CapturedPixels &a, const CapturedPixels &b) {
    uint64_t sum = 0;
    for (int y = 0; y < b.height && y < a.height; ++y) {
        for (int x = 0; x < b.width && x < a.width; ++x) {
            uint32_t p = a.bgra[static_cast<size_t>(y) * a.width + x];
            uint32_t q = b.bgra[static_cast<size_t>(y) * b.width + x];
            for (int shift = 0; shift < 24; shift += 8) {
                sum += static_cast<uint64_t>(std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                      static_cast<int>((q >> shift) & 0xFF)));
            }
        }
    }
    return sum;
}

// The system icon `shown` (a captured icon control) shows, or Other.
UiIconKind KindShown(const CapturedPixels &shown) {
    int width = GetSystemMetrics(SM_CXICON);
    int height = GetSystemMetrics(SM_CYICON);
    uint32_t background = shown.bgra[0];
    UiIconKind best = UiIconKind::Other;
    uint64_t bestDifference = ~0ull;
    for (const SystemIcon &icon : kSystemIcons) {
        CapturedPixels drawn;
        if (!RenderIcon(LoadIconW(nullptr, icon.id), width, height, background, drawn))
            continue;
        uint64_t d = Difference(shown, drawn);
        if (d < bestDifference) {
            bestDifference = d;
            best = icon.kind;
        }
    }
    // A control showing none of the four differs from all of them in most of
    // its pixels; allow a small average difference for scaling and blending.
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    return bestDifference > pixels * 3 * 24 ? UiIconKind::Other : best;
}

// Icon handles are shared system-wide on Windows, so the handle the control
// holds equals our own LoadIcon of the same system icon. Under Wine every
// process loads its own copy, so when no handle matches, the control's
// pixels are compared with our renderings of the four system icons.
UiIconKind IconKindOf(HWND control, UINT timeoutMs, bool &covered) {
    covered = false;
    DWORD_PTR handle = 0;
    SendWithTimeout(control, STM_GETICON, 0, 0, timeoutMs, handle);
    if (!handle) {
        SendWithTimeout(control, STM_GETIMAGE, IMAGE_ICON, 0, timeoutMs, handle);
    }
    if (!handle)
        return UiIconKind::None;
    for (const SystemIcon &icon : kSystemIcons) {
        if (reinterpret_cast<HICON>(handle) == LoadIconW(nullptr, icon.id))
            return icon.kind;
    }
    // Pixels are read from the screen, where a window of another program
    // may lie on top; then the kind stays open and is tried again later.
    ULONGLONG until = GetTickCount64() + kIconLookMs;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        CapturedPixels shown;
        if (now >= until || !CaptureUncovered(control, static_cast<DWORD>(until - now), shown) ||
            shown.bgra.empty()) {
            covered = true;
            return UiIconKind::Other;
        }
        // One colour all over: the control has not painted its icon yet.
        bool uniform = true;
        for (uint32_t px : shown.bgra) uniform = uniform && px == shown.bgra[0];
        UiIconKind kind = uniform ? UiIconKind::Other : KindShown(shown);
        if (kind != UiIconKind::Other)
            return kind;
        if (GetTickCount64() >= until) {
            covered = uniform;
            return UiIconKind::Other;
        }
        // Uncovered by the z-order, yet the screen may show another window
        // of the program on top (see RaiseOnScreen), or a repaint is due.
        RaiseOnScreen(control);
    }
}

std::wstring KeptText(HWND window) {
    wchar_t kept[1024];
    int n = GetWindowTextW(window, kept, 1024);
    return std::wstring(kept, n > 0 ? n : 0);
}

struct ChildWalk {
    UiWindowRecord *record;
    UINT timeoutMs;
    bool readIcons;
    // Set once a send has timed out: the window's thread is busy, and
    // waiting on every control in turn would stall the driver. The rest is
    // read without sends, states from before kept.
    bool busy;
    int defaultId;
    std::vector<UiControlRecord> previous;
};

const UiControlRecord *Previous(const ChildWalk &walk, int id) {
    for (const UiControlRecord &p : walk.previous) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

BOOL CALLBACK RecordChild(HWND child, LPARAM context) {
    ChildWalk &walk = *reinterpret_cast<ChildWalk *>(context);
    UiControlRecord c;
    c.id = GetDlgCtrlID(child);
    c.className = ClassOf(child);
    if (!walk.busy && !ReadWindowText(child, walk.timeoutMs, c.text))
        walk.busy = true;
    if (walk.busy)
        c.text = KeptText(child);
    c.style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    c.exStyle = static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE));
    c.visible = IsWindowVisible(child) != 0;
    GetWindowRect(child, &c.rect);
    c.enabled = IsWindowEnabled(child) != 0;
    if (_wcsicmp(c.className.c_str(), L"Button") == 0) {
        DWORD type = c.style & BS_TYPEMASK;
        c.isButton = type != BS_GROUPBOX;
        c.isCheckBox = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                       type == BS_AUTO3STATE || type == BS_RADIOBUTTON ||
                       type == BS_AUTORADIOBUTTON;
        if (c.isCheckBox) {
            DWORD_PTR state = 0;
            if (!walk.busy && !SendWithTimeout(child, BM_GETCHECK, 0, 0, walk.timeoutMs, state))
                walk.busy = true;
            const UiControlRecord *before = Previous(walk, c.id);
            c.checked = walk.busy ? before && before->checked : state == BST_CHECKED;
        }
        c.isDefault = type == BS_DEFPUSHBUTTON ||
                      (walk.defaultId != 0 && c.id == walk.defaultId && !c.isCheckBox);
    } else if (_wcsicmp(c.className.c_str(), L"Static") == 0 &&
               (c.style & SS_TYPEMASK) == SS_ICON) {
        // A control's icon does not change once told: keep a kind found before.
        if (const UiControlRecord *before = Previous(walk, c.id))
            c.icon = before->icon;
        if (walk.readIcons && !walk.busy &&
            (c.icon == UiIconKind::None || c.icon == UiIconKind::Other)) {
            bool covered = false;
            c.icon = IconKindOf(child, walk.timeoutMs, covered);
            if (covered)
                walk.record->iconCovered = true;
        }
        if (walk.record->icon == UiIconKind::None)
            walk.record->icon = c.icon;
    }
    walk.record->controls.push_back(c);
    return TRUE;
}

}  // namespace

bool ReadWindowText(HWND window, UINT sendTimeoutMs, std::wstring &text) {
    text.clear();
    DWORD_PTR length = 0;
    if (!SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, sendTimeoutMs, length))
        return false;
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]),
                         sendTimeoutMs, copied)) {
        return false;
    }
    buffer.resize(copied < length ? copied : length);
    text = buffer;
    return true;
}

void RecordWindow(HWND window, UiWindowRecord &record, UINT sendTimeoutMs, bool readIcons) {
    record.handle = window;
    record.threadId = GetWindowThreadProcessId(window, &record.processId);
    ChildWalk walk = {&record, sendTimeoutMs, readIcons, false, 0, {}};
    if (!ReadWindowText(window, sendTimeoutMs, record.caption)) {
        // The system keeps a top-level window's caption: no send needed.
        walk.busy = true;
        record.caption = KeptText(window);
    }
    record.className = ClassOf(window);
    record.style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    record.exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    record.topmost = (record.exStyle & WS_EX_TOPMOST) != 0;
    record.owner = GetWindow(window, GW_OWNER);
    GetWindowRect(window, &record.rect);
    walk.previous.swap(record.controls);
    record.icon = UiIconKind::None;
    if (readIcons)
        record.iconCovered = false;
    if (record.className == L"#32770" && !walk.busy) {
        DWORD_PTR def = 0;
        if (SendWithTimeout(window, DM_GETDEFID, 0, 0, sendTimeoutMs, def) &&
            HIWORD(def) == DC_HASDEFID) {
            walk.defaultId = LOWORD(def);
        }
    }
    EnumChildWindows(window, RecordChild, reinterpret_cast<LPARAM>(&walk));
}

namespace {

struct WatchedControls {
    HWND bar = nullptr;
    std::vector<HWND> statics;
};

BOOL CALLBACK FindWatchedControl(HWND child, LPARAM context) {
    WatchedControls &found = *reinterpret_cast<WatchedControls *>(context);
    std::wstring name = ClassOf(child);
    if (_wcsicmp(name.c_str(), L"Static") == 0) {
        found.statics.push_back(child);
    } else if (!found.bar && _wcsicmp(name.c_str(), PROGRESS_CLASSW) == 0) {
        found.bar = child;
    }
    return TRUE;
}

bool ReadStaticTexts(const WatchedControls &controls, UINT timeoutMs, std::wstring &texts) {
    texts.clear();
    for (HWND control : controls.statics) {
        std::wstring text;
        if (!ReadWindowText(control, timeoutMs, text))
            return false;
        if (text.empty())
            continue;
        if (!texts.empty())
            texts += L"\n";
        texts += text;
    }
    return true;
}

}  // namespace

bool ReadWatchSample(HWND window, UINT sendTimeoutMs, UiWatchSample &sample) {
    WatchedControls controls;
    EnumChildWindows(window, FindWatchedControl, reinterpret_cast<LPARAM>(&controls));
    sample = UiWatchSample();
    if (!ReadStaticTexts(controls, sendTimeoutMs, sample.texts))
        return false;
    if (controls.bar) {
        // The range's limits one at a time: a PBRANGE pointer would not
        // reach another process.
        DWORD_PTR position = 0;
        DWORD_PTR low = 0;
        DWORD_PTR high = 0;
        if (!SendWithTimeout(controls.bar, PBM_GETPOS, 0, 0, sendTimeoutMs, position) ||
            !SendWithTimeout(controls.bar, PBM_GETRANGE, TRUE, 0, sendTimeoutMs, low) ||
            !SendWithTimeout(controls.bar, PBM_GETRANGE, FALSE, 0, sendTimeoutMs, high)) {
            return false;
        }
        sample.hasProgressBar = true;
        sample.position = static_cast<int>(position);
        sample.low = static_cast<int>(low);
        sample.high = static_cast<int>(high);
    }
    std::wstring after;
    return ReadStaticTexts(controls, sendTimeoutMs, after) && after == sample.texts;
}
