#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "sandbox.h"

class MemoryTest : public Sandbox {};

TEST_F(MemoryTest, ZeroedMemoryIsZeroAndReleaseTakesNull) {
    auto* bytes = static_cast<unsigned char*>(AllocateZeroed(4096));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    Release(bytes);
    Release(nullptr);
}

// An exhausted heap never reaches the caller: the fatal error box is shown
// and the process ends with the run time's error code.
TEST_F(MemoryTest, ExhaustedHeapShowsTheFatalBoxAndEnds) {
    EXPECT_EXIT(
        {
            fakewin::OnExit([](unsigned code) {
                for (const auto& box : fakewin::MessageBoxes())
                    std::cerr << "box[" << box.caption << "|" << box.text << "] exit " << code << std::endl;
            });
            fakewin::InjectFault({fakewin::Fault::HeapAlloc});
            void* never = Allocate(64);
            std::cerr << "returned " << never << std::endl;
        },
        ::testing::ExitedWithCode(static_cast<int>(RuntimeErrorOutOfMemory)),
        "box\\[Error\\|Runtime error 203: out of memory\\.\\] exit 203");
}
