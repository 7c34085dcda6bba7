// The fixture folder named on the test program's command line, in the path
// form the archive reader opens (UTF-16 on Windows, UTF-8 on the host).
#pragma once

#include <stdio.h>

#include <string>

#include "format/archive_reader.h"

typedef std::basic_string<ArchivePathChar> PathString;

// Set by main from the first argument that gtest leaves.
extern PathString fixtureFolder;

PathString FixturePath(const char *name);

// fopen of a fixture file by name; mode "rb" or "wb".
FILE *OpenFixtureFile(const char *name, const char *mode);
