// front/progress.h - the console line of each entry: verb and name, a percent field redrawn in
// place with backspaces, and the compression ratio at the end.
#pragma once

#include <cstdint>

void showEntryLine(const char* lineFormat, const char* name);
void startPercent();
void updatePercent(uint32_t done, uint32_t total);
void finishEntryDisplay();          // the ratio line of the current header's sizes
void showRatio(uint32_t packedSize, uint32_t originalSize);   // the ratio line itself
int percentOf(uint32_t done, uint32_t total);
int permille(uint32_t part, uint32_t whole);
