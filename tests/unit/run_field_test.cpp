/*
 * Runs ParseRunField with the run field set by SetConfigFields and the program's own path set by
 * fakewin::SetModulePath; both have to be in place before the call. The outcome is read from the
 * return value and the globals SetupMode, DestDir and ShowReadme. The later tests probe the length
 * limit on the program's own folder.
 */
#include <gtest/gtest.h>

#include "sandbox.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

class RunFieldTest : public Sandbox {};

TEST_F(RunFieldTest, WorkedExamples) {
    const struct {
        const char* field;
        const char* modulePath;
        bool setup;
        const char* destDir;
        bool readme;
    } cases[] = {
        {"@@Install.exe", "c:\\p.exe", true, "", false},
        {"%$d:\\Tools\\Viewer", "c:\\p.exe", false, "d:\\Tools\\Viewer", true},
        {"% c:\\Games\\Chess", "c:\\p.exe", false, "c:\\Games\\Chess", false},
        {"%$", "e:\\Downloads\\pack.exe", false, "e:\\Downloads", true},
        {"%", "c:\\pack.exe", false, "c:\\", false},
        {"", "c:\\p.exe", false, "c:\\temp", false},
        {"x$", "c:\\p.exe", false, "c:\\temp", true},
        {"%xTools", "c:\\p.exe", false, "Tools", false},
        {"YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY", "c:\\p.exe", false, "c:\\temp", false},
        {"@$", "c:\\p.exe", false, "c:\\temp", true},
        {"@@$whatever", "c:\\p.exe", true, "", false},
        {"% c:\\My Files  ", "c:\\p.exe", false, "c:\\My Files", false},
    };
    for (const auto& c : cases) {
        // SetUp clears the globals once per test, not per row; without this a row could pass on
        // what the row before it left behind.
        ResetStubGlobals();
        SetConfigFields(c.field);
        fakewin::SetModulePath(c.modulePath);
        EXPECT_EQ(ParseRunField(), c.setup) << c.field;
        EXPECT_EQ(SetupMode, c.setup) << c.field;
        EXPECT_STREQ(DestDir, c.destDir) << c.field;
        EXPECT_EQ(ShowReadme, c.readme) << c.field;
    }
}

TEST_F(RunFieldTest, OwnFolderTooLongFallsBackToDefault) {
    SetConfigFields("%");
    // 3 + 200 + 1 + 60 = 264 characters: too long for DestDir, so the default is taken instead of
    // a folder cut short.
    std::string deep = "c:\\" + std::string(200, 'a') + "\\" + std::string(60, 'b');
    fakewin::SetModulePath(deep + "\\p.exe");
    EXPECT_FALSE(ParseRunField());
    EXPECT_STREQ(DestDir, "c:\\temp");
    EXPECT_EQ(DestDir[DestDirSize], 0);
}

TEST_F(RunFieldTest, OwnFolderOf255CharactersIsKept) {
    SetConfigFields("%");
    // 3 + 252 = 255 characters, the drive prefix included.
    std::string folder = "c:\\" + std::string(252, 'f');
    fakewin::SetModulePath(folder + "\\p.exe");
    ParseRunField();
    EXPECT_EQ(std::string(DestDir), folder);
}
