#include <gtest/gtest.h>

#include <stdio.h>

#include "tests/support/fixture_path.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

PathString fixtureFolder;

PathString FixturePath(const char *name) {
    PathString path = fixtureFolder;
#ifdef _WIN32
    path += L'\\';
#else
    path += '/';
#endif
    for (const char *p = name; *p; ++p) {
        path += static_cast<ArchivePathChar>(*p);
    }
    return path;
}

FILE *OpenFixtureFile(const char *name, const char *mode) {
    PathString path = FixturePath(name);
#ifdef _WIN32
    return _wfopen(path.c_str(), mode[0] == 'w' ? L"wb" : L"rb");
#else
    return fopen(path.c_str(), mode);
#endif
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // The start-up sequence builds the CRC tables before any walk.
    CrcGenerateTable();
    if (argc < 2) {
        fprintf(stderr, "usage: %s [gtest options] FIXTURE_FOLDER\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    // The folder may hold any character; take it from the wide command line.
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    fixtureFolder = wide[count - 1];
    LocalFree(wide);
#else
    fixtureFolder = argv[argc - 1];
#endif
    return RUN_ALL_TESTS();
}
