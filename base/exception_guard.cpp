#include "base/exception_guard.h"

#include <windows.h>

namespace {

// The first two fields are the system's exception registration record
// (Next, Handler); the rest belongs to the guard.
struct GuardFrame {
    GuardFrame *next;
    void *handler;
    void *jumpBuffer[5];
    unsigned long code;
};

GuardFrame *CurrentChainHead() {
    GuardFrame *head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(GuardFrame *head) {
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// Unwinds every frame registered above ours (the dispatcher's own included)
// and returns our frame. RtlUnwind is not guaranteed to keep ebx, esi, edi
// or ebp on every Windows version, so the frame is kept on the stack across
// the call and the compiler is told the registers are lost.
GuardFrame *UnwindTo(GuardFrame *frame, EXCEPTION_RECORD *record) {
    void *unwind = reinterpret_cast<void *>(&RtlUnwind);
    __asm__ __volatile__(
        "pushl %%ebp\n\t"
        "pushl %%eax\n\t"
        "pushl $0\n\t"
        "pushl %%ecx\n\t"
        "pushl $0\n\t"
        "pushl %%eax\n\t"
        "call *%%edx\n\t"
        "popl %%eax\n\t"
        "popl %%ebp\n\t"
        : "+a"(frame), "+c"(record), "+d"(unwind)
        :
        : "ebx", "esi", "edi", "memory", "cc");
    return frame;
}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD *record,
                                                      void *establisherFrame, CONTEXT *, void *) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    GuardFrame *frame = static_cast<GuardFrame *>(establisherFrame);
    frame->code = record->ExceptionCode;
    frame = UnwindTo(frame, record);
    __builtin_longjmp(frame->jumpBuffer, 1);
}

}  // namespace

bool CallGuarded(void (*procedure)(void *), void *context, unsigned long *exceptionCode) {
    // volatile: the frame is read again after the long jump back here.
    volatile GuardFrame frame;
    frame.code = 0;
    frame.handler = reinterpret_cast<void *>(&GuardHandler);
    frame.next = CurrentChainHead();
    if (__builtin_setjmp(const_cast<void **>(frame.jumpBuffer))) {
        // RtlUnwind left our frame at the head of the chain; take it off.
        SetChainHead(frame.next);
        *exceptionCode = frame.code;
        return false;
    }
    SetChainHead(const_cast<GuardFrame *>(&frame));
    procedure(context);
    SetChainHead(frame.next);
    return true;
}
