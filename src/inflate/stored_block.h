// Stored blocks (block type 0): LEN bytes copied as they are.
#pragma once

// Copies the body of a stored block whose three header bits are consumed.
void CopyStoredBlock();
