/*
 * Builds UI scripts step by step and answers questions about recorded windows. A script is a
 * sequence of steps; a step joins the criteria for a window with an ordered list of actions. The
 * setters return the step they change, so calls can be chained: those for criteria overwrite,
 * those for actions append. The record queries search the controls of one window, while argument
 * quoting and the Wine check stand on their own.
 */
#include "ui_driver.h"

#include <cwchar>

const wchar_t *UiIconKindName(UiIconKind kind) {
    switch (kind) {
        case UiIconKind::None:
            return L"none";
        case UiIconKind::Error:
            return L"error";
        case UiIconKind::Warning:
            return L"warning";
        case UiIconKind::Question:
            return L"question";
        case UiIconKind::Information:
            return L"information";
        case UiIconKind::Other:
            return L"other";
    }
    return L"other";
}

// Class names match without regard to case, so "STATIC" finds "Static". Controls without text are
// skipped before the separator is added, so the result has no blank lines from them and is empty
// when nothing matches.
std::wstring UiWindowRecord::TextsOf(const wchar_t *controlClass) const {
    std::wstring all;
    for (const UiControlRecord &c : controls) {
        if (_wcsicmp(c.className.c_str(), controlClass) != 0 || c.text.empty())
            continue;
        if (!all.empty())
            all += L"\n";
        all += c.text;
    }
    return all;
}

std::wstring UiWindowRecord::AllTexts() const {
    std::wstring all;
    for (const UiControlRecord &c : controls) {
        if (c.text.empty())
            continue;
        if (!all.empty())
            all += L"\n";
        all += c.text;
    }
    return all;
}

// With duplicate ids the first control in list order wins. The pointer refers to an element of
// this record, so it must not outlive the record or a change to its controls; null means no such
// id.
const UiControlRecord *UiWindowRecord::Control(int id) const {
    for (const UiControlRecord &c : controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

namespace {

// Actions share one shape, and callers pass 0 or an empty string for the fields a kind does not
// use. The value depends on the kind: 1 or 0 for SetCheck, the virtual key for Key, milliseconds
// for Wait.
UiStep &Add(UiStep &step, UiActionKind kind, int id, int value, const std::wstring &text) {
    UiAction a;
    a.kind = kind;
    a.id = id;
    a.value = value;
    a.text = text;
    step.actions.push_back(a);
    return step;
}

}  // namespace

// The flag is kept apart from the string so that an empty caption can be asked for, which differs
// from not asking about the caption.
UiStep &UiStep::WaitCaption(const std::wstring &c) {
    hasCaption = true;
    caption = c;
    return *this;
}
UiStep &UiStep::WaitText(const std::wstring &fragment) {
    textFragment = fragment;
    return *this;
}
UiStep &UiStep::WaitClass(const std::wstring &cls) {
    className = cls;
    return *this;
}
UiStep &UiStep::WaitControl(int id) {
    requiredControlId = id;
    return *this;
}
UiStep &UiStep::Timeout(DWORD ms) {
    timeoutMs = ms;
    return *this;
}
UiStep &UiStep::Click(int id) {
    return Add(*this, UiActionKind::Click, id, 0, L"");
}
UiStep &UiStep::Check(int id, bool on) {
    return Add(*this, UiActionKind::SetCheck, id, on ? 1 : 0, L"");
}
UiStep &UiStep::SetText(int id, const std::wstring &text) {
    return Add(*this, UiActionKind::SetText, id, 0, text);
}
UiStep &UiStep::Key(int virtualKey) {
    return Add(*this, UiActionKind::Key, 0, virtualKey, L"");
}
UiStep &UiStep::Command(int id) {
    return Add(*this, UiActionKind::Command, id, 0, L"");
}
UiStep &UiStep::Close() {
    return Add(*this, UiActionKind::Close, 0, 0, L"");
}
UiStep &UiStep::SysClose() {
    return Add(*this, UiActionKind::SysClose, 0, 0, L"");
}
UiStep &UiStep::Screenshot(const std::wstring &pngPath) {
    return Add(*this, UiActionKind::Screenshot, 0, 0, pngPath);
}
UiStep &UiStep::Wait(int ms) {
    return Add(*this, UiActionKind::Wait, 0, ms, L"");
}
UiStep &UiStep::WaitGone() {
    return Add(*this, UiActionKind::WaitGone, 0, 0, L"");
}
UiStep &UiStep::Watch() {
    return Add(*this, UiActionKind::Watch, 0, 0, L"");
}

std::wstring UiStep::Describe() const {
    std::wstring d = L"window";
    if (hasCaption)
        d += L" caption=\"" + caption + L"\"";
    if (!textFragment.empty())
        d += L" text=\"" + textFragment + L"\"";
    if (!className.empty())
        d += L" class=\"" + className + L"\"";
    // Id 0 counts as no required control here, so WaitControl(0) leaves no trace in the
    // description.
    if (requiredControlId)
        d += L" control=" + std::to_wstring(requiredControlId);
    return d;
}

// The new step starts with default criteria and no actions. The text parser calls this once per
// window line and takes steps.back() afresh for later action lines.
UiStep &UiScript::Step() {
    steps.emplace_back();
    return steps.back();
}

UiScript &UiScript::ExpectNoMoreWindows() {
    noMoreWindows = true;
    return *this;
}

// Quotes an argument so that the usual Windows command-line splitting gives it back unchanged. An
// empty argument must become "" or it would vanish from the line.
std::wstring QuoteArgument(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        if (ch == L'"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself: two
            // backslashes and a quote become five backslashes and a quote. Before other characters
            // they are copied as they are.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += ch;
    }
    // Backslashes before the closing quote must be doubled or they escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// Wine's ntdll exports wine_get_version and the Windows one does not, so finding the export is
// enough; it is not called.
bool UiRunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
