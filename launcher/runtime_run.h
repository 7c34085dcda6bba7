// Loads the staged runtime library, seeds it and runs the wizard inside the
// script guard, then releases every reference to the library.
#pragma once

// Exit code after an exception in the wizard or the extraction: apart from
// every result of a run, so that a script can tell it from success.
constexpr int kUnexpectedErrorExitCode = -4;

// Returns the wizard's result, kUnexpectedErrorExitCode when the script
// guard caught an exception (after its box, shown only when not silent), or
// -2 when the library could not be loaded (after its box; no library
// operation is called then).
int RunWithRuntime();

// Shows the script guard's box for an exception code.
void ReportScriptException(unsigned long exceptionCode);
