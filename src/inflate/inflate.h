// The Deflate decoder's entry point.
#pragma once

// Decodes CompressedLeft bytes at the archive cursor into OutputHandle,
// advancing RunningCrc over every byte written.
void InflateEntry();
