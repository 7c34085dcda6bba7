/*
 * Runs the tests after GoogleTest has taken its own flags out.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "page_fixture.h"

int wmain(int argc, wchar_t **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ReadTestArguments(argc, argv);
    return RUN_ALL_TESTS();
}
