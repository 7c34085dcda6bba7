// Restriction of where libraries named without a path are found.
#pragma once

// Limits the search to the system folder and added folders where Kernel32
// offers it; elsewhere preloads a fixed list of system libraries from the
// system folder so that later loads by name get those copies.
void HardenDllSearch();

// Adds the staging folder (trailing backslash) to the search folders where
// Kernel32 offers AddDllDirectory; otherwise does nothing.
void AddStagingDllDirectory(const wchar_t *stagingFolder);
