// Runs the extraction driver the way the program does: the program file laid
// out on drive C:, opened, and the main dialog run, whose Start (pressed by
// the headless layer) calls the driver. Helpers read back what the run left.
#pragma once
#include <string>
#include <vector>

#include "sandbox.h"
#include "zip_fixtures.h"

class ExtractionTest : public Sandbox {
protected:
    // Extracts `archive` (appended to c:\pack.exe) into `destination`.
    void Extract(const Bytes& archive, const std::string& destination = "c:\\out");
    // Lays out and opens the program without running anything.
    void OpenProgram(const Bytes& archive, const std::string& destination = "c:\\out");
    void CloseProgram();

    // The extracted files under c:\out, as a sorted tree.
    Tree Out() const;
    // Message boxes as "caption|text", in order.
    static std::vector<std::string> Boxes();
    static std::string Result();  // ResultMessage
    static std::string Banner();  // text of the banner control
    static bool StartAndAboutEnabled();
};

// `tree` sorted by name, as ReadTree gives it.
Tree Sorted(Tree tree);
// Only the listed names of `tree`.
Tree Pick(const Tree& tree, const std::vector<std::string>& names);
