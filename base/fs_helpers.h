// Path and folder helpers shared by the launcher, the wizard and the
// extraction. Paths are NUL-terminated UTF-16 texts in caller buffers; the
// separator is the backslash. Errors are Windows error codes, 0 is success.
#pragma once

// Appends a backslash to a text in a 260-unit buffer: the empty text becomes
// "\"; a text that ends in a backslash or is 259 units long is left alone.
void AppendSeparator(wchar_t *path);

// Cuts at the last backslash (removing it); without one at the last slash;
// without one right behind the last colon; without any the text is emptied.
void CutAtLastSeparator(wchar_t *path);

// True when the path names an existing folder.
bool IsDirectory(const wchar_t *path);

// True when a file or folder matches the name (wildcards act as patterns).
bool PathExists(const wchar_t *path);

// Calls CreateDirectoryW on every prefix up to each backslash, the drive root
// included. Returns 0, the error of the last failed creation, or 29 when the
// path or a prefix does not fit 260 units (then nothing is created).
unsigned long CreateDirectoryChain(const wchar_t *path);

// Deletes a folder tree. The path ends in a backslash and lies in a buffer
// with room for the longest path below it plus two units; it is restored on
// return. Each entry is opened without following links, judged by what was
// opened and deleted through that handle, which keeps it from being renamed
// or swapped meanwhile; a link (reparse point) is removed, never entered,
// and the folder itself may be one. Returns 0 or the first Windows error
// met (for a missing folder, that of opening it); what was deleted stays
// deleted.
unsigned long DeleteTree(wchar_t *folderPath);

// Called with each entry's path right before DeleteTree opens it; null in
// the program. Tests change the tree at that moment.
extern void (*deleteTreeEntryHook)(const wchar_t *path);
