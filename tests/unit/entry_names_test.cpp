#include <gtest/gtest.h>

#include <string>

#include "format/entry_names.h"

TEST(JudgeEntryName, RefusesEverythingThatLeavesTheDestination) {
    const struct { std::string name; NameVerdict verdict; } cases[] = {
        {"readme.txt", NameVerdict::Safe},
        {"a/b/c.txt", NameVerdict::Safe},
        {"a\\b\\c.txt", NameVerdict::Safe},
        {"....\\x", NameVerdict::Safe},          // not a ".." component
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeEntryName(c.name.data(), static_cast<uint32_t>(c.name.size())), c.verdict) << c.name;
}
