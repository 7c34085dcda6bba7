// The runtime library's own throw helpers: what the standard library
// throws in it stays an exception that the operations catch, with the
// library's message, however deep it is thrown.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *name;
    std::function<void()> fail;
    const char *message;  // part of what() that names the failing call
};

void ThrowsLibraryMessage(const Case &c) {
    try {
        c.fail();
        ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const std::exception &error) {
        EXPECT_NE(std::strstr(error.what(), c.message), nullptr)
            << c.name << ": " << error.what();
    }
}

TEST(LibraryErrors, StandardLibraryFailuresAreCaughtWithTheirMessage) {
    const Case cases[] = {
        {"string too long",
         [] {
             std::wstring text;
             text.reserve(text.max_size() + 1);
         },
         "basic_string"},
        {"string position",
         [] { std::wstring(L"abc").substr(4); },
         "basic_string"},
        {"vector too long",
         [] { std::vector<int> values(std::vector<int>().max_size() + 1); },
         "vector"},
        {"vector position",
         [] { std::vector<int>(2).at(2); },
         "vector"},
        {"number", [] { std::stoi("none"); }, "stoi"},
    };
    for (const Case &c : cases) {
        ThrowsLibraryMessage(c);
    }
}

TEST(LibraryErrors, AllocationFailureStaysBadAlloc) {
    EXPECT_THROW(std::__throw_bad_alloc(), std::bad_alloc);
}

}  // namespace
