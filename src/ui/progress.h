// The progress bar with its text line, and the drain of the message queue.
#pragma once
#include "platform/win.h"

void DrawProgress(HDC dc, int x, int y, int width, int percent, const char* text);
void PumpMessages();
