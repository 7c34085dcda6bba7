// The destination folder as the extraction uses it: always absolute, and
// never inside the staging folder (whose teardown would delete the files).
#pragma once

// Resolves `folder` against `startFolder` (the folder that was current when
// the package started; while extracting, the current folder is the staging
// folder): "fw", ".\fw", "..\fw", "\fw" (the start folder's drive or share)
// and "D:fw" (the start folder when it is on D:, else D:'s root) all become
// absolute; "." and ".." are resolved. The text is taken as given, never
// expanded. `resolved` holds kPathCapacity units. False when the result does
// not fit (then `resolved` is empty).
bool ResolveDestination(const wchar_t *folder, const wchar_t *startFolder, wchar_t *resolved);

// True when the absolute path is the folder or lies below it (no case; the
// folder's text may end in a backslash).
bool IsInsideFolder(const wchar_t *path, const wchar_t *folder);

// Resolves `folder` against the start folder into `resolved` and checks it
// against the staging folder, in both its short and long spelling. False
// (after the box, or the log line while silent) when it lies inside.
bool AcceptDestination(const wchar_t *folder, wchar_t *resolved);
