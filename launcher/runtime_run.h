// Loads the staged runtime library, seeds it and runs the wizard inside the
// script guard, then releases every reference to the library.
#pragma once

// Returns the wizard's result, 0 when the script guard caught an exception,
// or -2 when the library could not be loaded (after its box; no library
// operation is called then).
int RunWithRuntime();

// Shows the script guard's box for an exception code.
void ReportScriptException(unsigned long exceptionCode);
