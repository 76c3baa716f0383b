// pack/levels.h - the tuning row of each pack level.
#pragma once

#include <cstdint>

struct LevelConfig {
    uint16_t goodLen;    // when the length to beat reaches this, the chain budget is quartered
    uint16_t lazyLimit;  // lazy levels: a held-back match this long is emitted without a search
                         // at the next position; greedy levels: longer matches are not indexed
    uint16_t niceLen;    // a match this long ends the search
    uint16_t chainLimit; // chain budget; divided by 4 when a lazy level is loaded
    uint32_t slideStep;  // the 16-bit DOS build's slide; this build always slides by 65536
};

inline constexpr int MAX_PACK_LEVEL = 9;
inline constexpr int LAST_GREEDY_LEVEL = 3;

extern const LevelConfig LEVEL_TABLE[MAX_PACK_LEVEL + 1];
extern const uint32_t PROGRESS_STEP[MAX_PACK_LEVEL + 1];   // input positions between reports
