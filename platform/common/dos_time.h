// platform/common/dos_time.h - the DOS date-time word, as every platform packs it.
//
// DOS date-times are local time with 2-second steps: the seconds are halved, rounding down
// (12:00:59 becomes 12:00:58). The format covers 1980-01-01 00:00:00 to 2107-12-31 23:59:58;
// earlier moments become the first, later ones the last.
#pragma once

#include <cstdint>

namespace dos_time {

constexpr uint32_t pack(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                        unsigned second) {
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

inline constexpr uint32_t FIRST = pack(1980, 1, 1, 0, 0, 0);
inline constexpr uint32_t LAST = pack(2107, 12, 31, 23, 59, 58);
static_assert(FIRST == 0x00210000 && LAST == 0xFF9FBF7D);

// The fields of a DOS date-time word, as stored: a month or day of 0, or an hour past 23, stays
// as it is, for the caller to judge.
struct Fields {
    unsigned year, month, day, hour, minute, second;
};

constexpr Fields unpack(uint32_t dosTime) {
    return {1980 + (dosTime >> 25), (dosTime >> 21) & 0x0F, (dosTime >> 16) & 0x1F,
            (dosTime >> 11) & 0x1F, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2};
}
static_assert(unpack(LAST).year == 2107 && unpack(LAST).second == 58 && unpack(FIRST).day == 1);

// The DOS date-time of a local time given by its fields (month 1 to 12, second 0 to 59), the
// first or the last one outside the years the format covers.
constexpr uint32_t ofLocalTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                               unsigned second) {
    if (year < 1980) return FIRST;
    if (year > 2107) return LAST;
    return pack(unsigned(year), month, day, hour, minute, second);
}

}  // namespace dos_time
