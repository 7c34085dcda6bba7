// The package variables that the wizard seeds and reads, kept by the runtime
// library. Flags count as set only when their whole expansion is "1".
#pragma once

// Sets the variables of the wizard's start, in their fixed order (the page
// counter and extractedFileCount are reset alongside, see RunWizard).
void SeedPackageVariables();

// Copies an environment variable into a package variable: not set at all
// when the environment has no such variable, "" when reading it failed
// otherwise, the whole text however long it is.
void CopyEnvToVar(const wchar_t *environmentName, const wchar_t *variableName);

// Expands the expression into an 8-byte buffer and compares the result whole.
bool IsFlagSet(const wchar_t *expression);

// "%SILENT%" through EvalVar, evaluated afresh on every call.
bool IsSilent();

// Sets a variable to a number in decimal.
void SetNumberVar(const wchar_t *name, long long value);
