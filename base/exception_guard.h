// A last guard around a call: any structured exception raised while the
// procedure runs (in our code, in a library, or in a callback that a library
// or a window procedure makes into our code) ends the call and comes back as
// its exception code. i686 GCC has no __try/__except, so the guard registers
// its own frame on the thread's exception chain. Depends on windows.h only;
// the runtime library compiles this file too.
#pragma once

// Calls procedure(context). Returns true when it returned normally; false
// when an exception ended it, with the exception's code in *exceptionCode.
// The stack between the guard and the fault is abandoned: no destructors,
// no cleanup of the frames it skipped. Guards may nest.
bool CallGuarded(void (*procedure)(void *), void *context, unsigned long *exceptionCode);
