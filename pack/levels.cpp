// pack/levels.cpp - the level table. Its values are part of the output format: every archive
// written at a level depends on them bit for bit.
#include "pack/levels.h"

constexpr LevelConfig LEVEL_TABLE[MAX_PACK_LEVEL + 1] = {
    //  good  lazy  nice  chain  slide
    {    0,    0,    0,     0,     0 },  // 0: stored, never compressed
    {    4,    4,    8,     4, 32768 },  // 1: greedy, levels 1-3
    {    4,    5,   16,     8, 16384 },  // 2
    {    4,    6,   32,    32, 16384 },  // 3
    {    4,    4,   16,    32,  8192 },  // 4: lazy, levels 4-9
    {    8,   16,   32,    32,  8192 },  // 5
    {    8,   16,   64,    64,  8192 },  // 6
    {    8,   16,  128,   192,  8192 },  // 7: default
    {   16,   64,  256,  1024,  8192 },  // 8
    {   32,  256,  256,  4096,  8192 },  // 9
};

constexpr uint32_t PROGRESS_STEP[MAX_PACK_LEVEL + 1] = {
    0, 16384, 16384, 16384, 8192, 8192, 4096, 4096, 4096, 4096,
};
