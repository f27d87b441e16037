// Runs the extraction driver the way the program does: the program file laid
// out on drive C:, opened, and the main dialog run, whose Start (pressed by
// the headless layer) calls the driver. Helpers read back what the run left.
#pragma once
#include <string>
#include <vector>

#include "sandbox.h"
#include "zip_fixtures.h"

// Ends the test process with a failure when the stub ends the process
// (ExitProcess) where a test did not expect it: the layer would otherwise end
// it with the stub's code 0, which reads as a pass. Death tests set their own.
void FailOnUnexpectedExit();

class ExtractionTest : public Sandbox {
protected:
    void SetUp() override;

    // Extracts `archive` (appended to c:\pack.exe) into `destination`.
    void Extract(const Bytes& archive, const std::string& destination = "c:\\out");
    // Lays out and opens the program without running anything.
    void OpenProgram(const Bytes& archive, const std::string& destination = "c:\\out");
    void CloseProgram();

    // The extracted files under c:\out, as a sorted tree.
    Tree Out() const;
    // Everything on drive C: but the program, '/'-separated, folders with '/'.
    std::vector<std::string> DriveContents() const;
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
