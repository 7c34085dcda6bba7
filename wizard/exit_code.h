// The process exit code read from the text of EXITCODE.
#pragma once

// A signed decimal number that must make up the whole text: leading white
// space, one optional sign, digits; held at the 32-bit limits. "" gives 0;
// any text left behind the number (or no number at all) gives -1.
int ParseExitCode(const wchar_t *text);
