// The platform library's rules that its users rely on without seeing them:
// which file a bare library name maps, and text that survives the trip to
// wide characters and back.
#include <gtest/gtest.h>

#include <string>

#include "tavo_os/os.h"
#include "tavo_testkit/testkit.h"

namespace {

namespace tk = tavo::testkit;

const char kModule[] = "tavo_fake_module_badmagic";
const char kExport[] = "tavo_module_header";

// A file of the library's name in the working directory that is no library:
// a loader that searched there would fail on it.
class LibraryName : public tk::HubDirTest {
protected:
    void SetUp() override {
        tk::HubDirTest::SetUp();
        tk::write_file(dir().path(tavo::os::library_file_name(kModule)), "not a library\n");
    }
};

TEST_F(LibraryName, BareNameIsTheFileBesideTheProgramNeverTheWorkingDirectorys) {
    std::string error;
    tavo::os::Library *library =
        tavo::os::library_open(tavo::os::library_file_name(kModule), error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(tavo::os::library_symbol(library, kExport), nullptr);
    std::string missing;
    EXPECT_EQ(tavo::os::library_symbol(library, "no_such_export", &missing), nullptr);
    EXPECT_FALSE(missing.empty());
    tavo::os::library_close(library);
}

TEST_F(LibraryName, PathWithADirectoryIsTakenAsItStands) {
    std::string error;
    std::string relative = "./" + tavo::os::library_file_name(kModule);
    EXPECT_EQ(tavo::os::library_open(relative, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;

    error.clear();
    tavo::os::Library *library = tavo::os::library_open(tk::lib_path(kModule), error);
    ASSERT_NE(library, nullptr) << error;
    tavo::os::library_close(library);
}

TEST(WideText, EveryPlaneSurvivesTheRoundTrip) {
    struct Case {
        const char *label;
        std::string utf8;
        size_t wide_units;  // wchar_t of 16 bits; one per character with 32
        size_t characters;
    } cases[] = {
        {"ascii path", "C:\\tavo\\bin", 11, 11},
        {"two bytes", "caf\xC3\xA9", 4, 4},
        {"three bytes", "\xE2\x82\xAC 5", 3, 3},
        {"four bytes", "\xF0\x9F\x9A\x81!", 3, 2},
        {"empty", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring wide = tavo::os::widen(c.utf8);
        EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? c.wide_units : c.characters);
        EXPECT_EQ(tavo::os::narrow(wide), c.utf8);
    }
}

TEST(WideText, BrokenSequencesBecomeTheReplacementCharacter) {
    EXPECT_EQ(tavo::os::widen("a\xFF"
                              "b"),
              std::wstring(L"a\uFFFDb"));
    EXPECT_EQ(tavo::os::widen("ab\xE2\x82"), std::wstring(L"ab\uFFFD"));
}

}  // namespace
