// The package's script: the wizard from the welcome page to the exit code.
#pragma once

// Runs on the main thread after InitSFX; returns the process exit code.
int RunWizard();
