// The command line: the option table, values in both spellings, and the
// combinations that make no program.
#include <gtest/gtest.h>

#include "sfxbuild/commands/options.h"

using namespace sfxtools;

// ParseBuildOptions takes the arguments without the program name and either fills a BuildOptions
// or returns false with a message. The tests call it directly, with no tool run and no files made,
// so names such as s.exe and in are plain text here. BuildUsage is checked separately, against the
// option names and field sizes written out below.
TEST(SfxbuildOptions, ParsesEverySpelling) {
    BuildOptions o;
    std::string error;
    // A short option has its value attached (-oout.exe, -j3), a long one takes it after an equals
    // sign or as the next argument. The input comes last, after switches that take no value.
    ASSERT_TRUE(ParseBuildOptions({"-oout.exe", "--dest=d:\\x", "--readme", "--level", "9", "--codepage=437",
                                   "--banner", "B", "--info", "I", "--stub", "s.exe", "-f", "-j3", "in"},
                                  &o, &error))
        << error;
    EXPECT_EQ(o.output, "out.exe");
    EXPECT_EQ(o.input, "in");
    EXPECT_EQ(o.fields.destination, Destination::Folder);
    EXPECT_EQ(o.fields.folder, "d:\\x");
    EXPECT_TRUE(o.fields.readme);
    EXPECT_EQ(o.level, 9);
    EXPECT_EQ(o.codePage, 437);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(*o.fields.banner, "B");
    EXPECT_EQ(*o.fields.info, "I");
    EXPECT_EQ(o.stub, "s.exe");
    EXPECT_TRUE(o.force);

    // Without the "--" the last argument would read as -o with the value "dd name".
    BuildOptions dashed;
    ASSERT_TRUE(ParseBuildOptions({"-o", "x.exe", "--", "-odd name"}, &dashed, &error)) << error;
    EXPECT_EQ(dashed.input, "-odd name");
}

TEST(SfxbuildOptions, RefusesWithAUsageMessage) {
    // Each error is a part of the message, not the whole. The two code page cases use this to
    // check the start and the end of the same list of known pages.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"in"}, "no output given"},
        {{"-o", "x.exe"}, "no input given"},
        {{"-o", "x.exe", "a", "b"}, "one input only"},
        {{"-o", "x.exe", "--bogus", "in"}, "unknown option --bogus"},
        {{"-o", "x.exe", "in", "--dest"}, "option --dest needs FOLDER"},
        {{"-o", "x.exe", "--here=yes", "in"}, "option --here takes no value"},
        {{"-o", "x.exe", "--level", "10", "in"}, "--level takes a number from 0 to 9"},
        {{"-o", "x.exe", "--level", "5x", "in"}, "--level takes a number from 0 to 9"},
        {{"-o", "x.exe", "--jobs", "0", "in"}, "--jobs takes a number from 1 to 1024"},
        {{"-o", "x.exe", "--jobs=many", "in"}, "--jobs takes a number from 1 to 1024"},
        {{"-o", "x.exe", "--codepage", "65000", "in"}, "unknown code page '65000' (known: 1250, 1251"},
        {{"-o", "x.exe", "--codepage", "utf-16", "in"}, ", 950, utf-8)"},
        {{"-o", "x.exe", "--dest", "d:\\x", "--here", "in"}, "--here cannot be combined"},
        {{"-o", "x.exe", "--setup", "i.exe", "--dest", "d:\\x", "in"}, "--dest cannot be combined"},
        {{"-o", "x.exe", "--setup", "i.exe", "--readme", "in"}, "--readme cannot be combined with --setup"},
        {{"-o", "x.exe", "--info", "a", "--info-file", "f", "in"}, "--info cannot be combined with --info-file"},
    };
    for (const auto& c : cases) {
        // A fresh BuildOptions for each case keeps one refused command line from affecting the
        // next.
        BuildOptions o;
        std::string error;
        EXPECT_FALSE(ParseBuildOptions(c.args, &o, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SfxbuildOptions, HelpListsEveryOption) {
    std::string usage = BuildUsage();
    for (const char* option : {"--output OUT", "--dest FOLDER", "--here", "--readme", "--setup PROGRAM",
                               "--info TEXT", "--info-file FILE", "--banner TEXT", "--level 0-9", "--jobs N",
                               "--codepage N",
                               "--stub FILE", "--force", "--help", "--version", "--later-case-wins"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Each field's size, next to the options that fill it.
    for (const char* line : {"--dest FOLDER", "--setup PROGRAM", "--info TEXT", "--banner TEXT"}) {
        // The placeholder is part of the search, so "--info TEXT" does not stop at "--info-file
        // FILE". The slice runs to the next line that starts an option; for the last option find
        // gives npos, and substr then stops at the end of the text.
        size_t at = usage.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        std::string rest = usage.substr(at, usage.find("\n  -", at + 1) - at);
        // The letter after the dashes picks the size: i for --info gives 200, b for --banner 65,
        // and d and s, the two paths, 56.
        std::string size = line[2] == 'i' ? "200" : line[2] == 'b' ? "65" : "56";
        EXPECT_NE(rest.find("(at most " + size + " characters in the code page)"), std::string::npos) << rest;
    }
    BuildOptions o;
    std::string error;
    // Help alone is accepted, although a command line without an output or an input is otherwise
    // refused.
    EXPECT_TRUE(ParseBuildOptions({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
}
