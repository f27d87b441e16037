/*
 * Checks both directions of the run field, a fixed block of RunFieldSize bytes. One table hands
 * ReadRunField raw fields, odd ones included; a second sends settings through ComposeRunField and
 * back through ReadRunField. The last test asks for settings that would not survive this round
 * trip and expects a refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/run_field_format.h"

// Pads with blanks to RunFieldSize, since ReadRunField gets a bare pointer and no length. A NUL
// inside the text is kept, because std::string counts its characters.
static std::string Field(const std::string& text) {
    std::string field = text;
    field.resize(RunFieldSize, ' ');
    return field;
}

TEST(RunFieldFormat, ReadsEveryMode) {
    const struct {
        // A std::string with an explicit length where a row holds a NUL: the 8 characters of
        // "%$c:\a\0b" give the text "c:\a", while "% \0rest" has no text left and so reads as
        // ProgramFolder, not Folder.
        std::string field;
        RunMode mode;
        bool readme;
        std::string text;
    } cases[] = {
        {"@@Install.exe", RunMode::Setup, false, "Install.exe"},
        {"@@$whatever", RunMode::Setup, false, "$whatever"},
        {"%$d:\\Tools\\Viewer", RunMode::Folder, true, "d:\\Tools\\Viewer"},
        {"% c:\\My Files", RunMode::Folder, false, "c:\\My Files"},
        {"%  leading", RunMode::Folder, false, " leading"},  // only trailing blanks go
        {"%$", RunMode::ProgramFolder, true, ""},
        {"%", RunMode::ProgramFolder, false, ""},
        {"", RunMode::DefaultFolder, false, ""},
        {"x$", RunMode::DefaultFolder, true, ""},
        {"@$", RunMode::DefaultFolder, true, ""},
        {"$$c:\\ignored", RunMode::DefaultFolder, true, ""},
        {std::string("%$c:\\a\0b", 8), RunMode::Folder, true, "c:\\a"},  // the stub stops at a NUL
        {std::string("% \0rest", 7), RunMode::ProgramFolder, false, ""},
    };
    for (const auto& c : cases) {
        std::string field = Field(c.field);
        RunSettings run = ReadRunField(field.data());
        EXPECT_EQ(run.Mode, c.mode) << c.field;
        EXPECT_EQ(run.Readme, c.readme) << c.field;
        EXPECT_EQ(std::string(run.Text, run.TextLength), c.text) << c.field;
    }
}

// Whatever the tool composes, the stub reads back as the same settings.
TEST(RunFieldFormat, ComposedFieldsReadBackTheSame) {
    const struct {
        RunMode mode;
        bool readme;
        std::string text;
        std::string field;  // without its blank padding
    } cases[] = {
        {RunMode::DefaultFolder, false, "", ""},
        {RunMode::DefaultFolder, true, "", " $"},
        {RunMode::Folder, false, "d:\\Tools", "% d:\\Tools"},
        {RunMode::Folder, true, std::string(RunTextSize, 'x'), "%$" + std::string(RunTextSize, 'x')},
        {RunMode::ProgramFolder, true, "", "%$"},
        {RunMode::Setup, false, "bin\\Install.exe", "@@bin\\Install.exe"},
    };
    for (const auto& c : cases) {
        char field[RunFieldSize];
        // Ends the test on a refusal, since the lines below read field, which nothing has
        // initialised before this call.
        ASSERT_TRUE(ComposeRunField(c.mode, c.readme, c.text.data(), static_cast<u32>(c.text.size()), field));
        // Comparing all RunFieldSize bytes also proves that the blank padding is written.
        EXPECT_EQ(std::string(field, RunFieldSize), Field(c.field));
        RunSettings run = ReadRunField(field);
        EXPECT_EQ(run.Mode, c.mode) << c.field;
        EXPECT_EQ(run.Readme, c.readme) << c.field;
        EXPECT_EQ(std::string(run.Text, run.TextLength), c.text) << c.field;
    }
}

TEST(RunFieldFormat, RefusesFieldsTheStubWouldReadOtherwise) {
    char field[RunFieldSize + 1];
    // Guard byte just behind the field: a write one byte too far would change it.
    field[RunFieldSize] = '#';
    std::string tooLong(RunTextSize + 1, 'x');
    EXPECT_FALSE(ComposeRunField(RunMode::Folder, false, tooLong.data(), static_cast<u32>(tooLong.size()), field));
    EXPECT_FALSE(ComposeRunField(RunMode::Setup, false, tooLong.data(), static_cast<u32>(tooLong.size()), field));
    // An empty folder would read back as the program's folder; an empty program names nothing.
    EXPECT_FALSE(ComposeRunField(RunMode::Folder, false, "", 0, field));
    EXPECT_FALSE(ComposeRunField(RunMode::Setup, false, "", 0, field));
    EXPECT_EQ(field[RunFieldSize], '#');
}
