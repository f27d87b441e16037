#include "archive/archive_input.h"

HANDLE ArchiveHandle;
i32 ArchiveOffset;
u32 SeekPosition;
LocalHeaderRecord LocalHeader;
i32 CompressedLeft;
HANDLE OutputHandle;
