#include <gtest/gtest.h>

#include <set>
#include <string>

#include "format/entry_names.h"

TEST(JudgeEntryName, RefusesEverythingThatLeavesTheDestination) {
    const struct { std::string name; NameVerdict verdict; } cases[] = {
        {"readme.txt", NameVerdict::Safe},
        {"a/b/c.txt", NameVerdict::Safe},
        {"a\\b\\c.txt", NameVerdict::Safe},
        {"....x\\y", NameVerdict::Safe},          // not a ".." component
        {"a..b/c", NameVerdict::Safe},
        {"..x/y", NameVerdict::Safe},
        {"dir/", NameVerdict::Safe},
        {"", NameVerdict::Empty},
        {std::string("\0abc", 4), NameVerdict::Empty},
        {"..", NameVerdict::ParentFolder},
        {"..\\..\\Windows\\x.dll", NameVerdict::ParentFolder},
        {"a/../../x", NameVerdict::ParentFolder},
        {"a\\..", NameVerdict::ParentFolder},
        {"a/b/../c", NameVerdict::ParentFolder},
        {"\\boot.ini", NameVerdict::Absolute},
        {"/etc/passwd", NameVerdict::Absolute},
        {"\\\\server\\share\\x", NameVerdict::Absolute},
        {"c:\\x", NameVerdict::HasColon},
        {"c:x", NameVerdict::HasColon},
        {"file.txt:stream", NameVerdict::HasColon},
        {std::string("ok\0/../x", 8), NameVerdict::Safe},  // judged up to the NUL, as it is used
        {"con", NameVerdict::DeviceName},
        {"CON", NameVerdict::DeviceName},
        {"docs/nul.txt", NameVerdict::DeviceName},
        {"aux .c", NameVerdict::DeviceName},
        {"prn.tar.gz", NameVerdict::DeviceName},
        {"Com1", NameVerdict::DeviceName},
        {"lpt9.log", NameVerdict::DeviceName},
        {"com\xB9", NameVerdict::DeviceName},  // COM with a superscript one
        {"LPT\xC2\xB3.txt", NameVerdict::DeviceName},  // the same in UTF-8: LPT³
        {"com\xC2" "1", NameVerdict::Safe},            // no superscript behind the 0xC2
        {"com1\xC2", NameVerdict::Safe},
        {"conout$", NameVerdict::DeviceName},
        {"nul/x.txt", NameVerdict::DeviceName},  // a folder of that name cannot be made either
        {"console.txt", NameVerdict::Safe},
        {"com0", NameVerdict::Safe},
        {"com10", NameVerdict::Safe},
        {"lpt", NameVerdict::Safe},
        {"nulx.txt", NameVerdict::Safe},
        {"x.con", NameVerdict::Safe},
        {".nul", NameVerdict::Safe},
        {"....\\x", NameVerdict::DotOrBlankEnd},  // not a ".." component, but Windows would make it "..."
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeEntryName(c.name.data(), static_cast<uint32_t>(c.name.size())), c.verdict) << c.name;
}

// What Windows refuses or silently changes: every such name is refused, so
// no stand-in and no Windows ever gets to decide what becomes of it.
TEST(JudgeEntryName, RefusesWhatWindowsWouldRefuseOrChange) {
    const std::string longest(NameComponentLimit, 'n');
    const struct { std::string name; NameVerdict verdict; } cases[] = {
        {"x.", NameVerdict::DotOrBlankEnd},           // Windows would write "x"
        {"x ", NameVerdict::DotOrBlankEnd},
        {"x. .", NameVerdict::DotOrBlankEnd},
        {"a./b", NameVerdict::DotOrBlankEnd},         // a folder "a" for "a."
        {"a /b", NameVerdict::DotOrBlankEnd},
        {".. /x", NameVerdict::DotOrBlankEnd},        // ".. " is the parent once its blank goes
        {"a/.. ", NameVerdict::DotOrBlankEnd},
        {"a/.", NameVerdict::DotOrBlankEnd},          // the folder "a" itself, not a file in it
        {".", NameVerdict::DotOrBlankEnd},
        {"./a", NameVerdict::Safe},                   // "." before a separator is the folder itself
        {"a/./b", NameVerdict::Safe},
        {"./", NameVerdict::Safe},                    // bsdtar's first entry
        {"a/./", NameVerdict::Safe},
        {"...", NameVerdict::DotOrBlankEnd},
        {"dir./", NameVerdict::DotOrBlankEnd},        // a folder entry as well
        {".x", NameVerdict::Safe},
        {"a.b/c d.txt", NameVerdict::Safe},
        {" x", NameVerdict::Safe},                    // leading blanks stay on Windows
        {"a|b", NameVerdict::ReservedChar},
        {"a\"b", NameVerdict::ReservedChar},
        {"a<b", NameVerdict::ReservedChar},
        {"a>b", NameVerdict::ReservedChar},
        {"what?.txt", NameVerdict::ReservedChar},
        {"*.txt", NameVerdict::ReservedChar},
        {"dir|x/file", NameVerdict::ReservedChar},
        {"a\x01" "b", NameVerdict::ReservedChar},
        {"tab\there", NameVerdict::ReservedChar},
        {"a\x1F", NameVerdict::ReservedChar},
        {"a\x7F", NameVerdict::Safe},                 // DEL is a name character on Windows
        {"caf\xE9.txt", NameVerdict::Safe},
        {"x:|", NameVerdict::HasColon},               // the first fault met decides
        {"a|/../b", NameVerdict::ReservedChar},
        {"../a|b", NameVerdict::ParentFolder},
        {longest, NameVerdict::Safe},
        {longest + "n", NameVerdict::LongComponent},
        {"d/" + longest + "n", NameVerdict::LongComponent},
        {longest + "n/f", NameVerdict::LongComponent},
        {longest + "/" + longest, NameVerdict::Safe},  // the whole name has its own limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeEntryName(c.name.data(), static_cast<uint32_t>(c.name.size())), c.verdict) << c.name;
}

// Each refusal has its own reason; the stub's message and the building tool
// show the same text.
TEST(JudgeEntryName, EveryVerdictHasItsOwnReason) {
    const NameVerdict refusals[] = {NameVerdict::Empty,        NameVerdict::Absolute,   NameVerdict::HasColon,
                                    NameVerdict::ParentFolder, NameVerdict::DeviceName, NameVerdict::ReservedChar,
                                    NameVerdict::DotOrBlankEnd, NameVerdict::LongComponent};
    EXPECT_STREQ(NameVerdictReason(NameVerdict::Safe), "");
    std::set<std::string> seen;
    for (NameVerdict verdict : refusals) {
        std::string reason = NameVerdictReason(verdict);
        EXPECT_FALSE(reason.empty()) << static_cast<int>(verdict);
        EXPECT_TRUE(seen.insert(reason).second) << reason;
    }
    EXPECT_EQ(std::string(NameVerdictReason(NameVerdict::LongComponent)),
              "Name part over " + std::to_string(NameComponentLimit) + " bytes");
    EXPECT_EQ(std::string(NameVerdictReason(NameVerdict::DotOrBlankEnd)), "Name part ends in dot or blank");
}
