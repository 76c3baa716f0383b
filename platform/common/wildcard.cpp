// platform/common/wildcard.cpp - the wildcard matcher and the choice of directory search per
// file-name pattern.
//
// Matching walks pattern and text from left to right. Each "*" that is not the last pattern
// byte tries the rest of the pattern at every later text position; the answer matchStop
// ("the text ran out before the rest of the pattern could match") ends every enclosing "*"
// loop at once, so a pattern with several stars never tries every combination of positions.
// The matcher works on spans (begin, end) so that matchFileName can match the name and the
// extension parts of both strings without copying or changing them.
#include "platform/common/wildcard.h"

#include <cstdint>
#include <cstring>

#include "platform/common/ascii.h"

namespace {

inline uint8_t foldCase(uint8_t c) { return uint8_t(upperAscii(char(c))); }

// The same letter in the other case; other bytes unchanged.
inline uint8_t otherCase(uint8_t c) {
    if (c >= 'a' && c <= 'z') return uint8_t(c - ('a' - 'A'));
    if (c >= 'A' && c <= 'Z') return uint8_t(c + ('a' - 'A'));
    return c;
}

// The "]" that closes a set whose items begin at p, or null when there is none. A backslash
// makes the byte after it literal, a "]" included.
const uint8_t* findSetEnd(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        if (*p == ']') return p;
        if (*p == '\\' && ++p == end) return nullptr;
        ++p;
    }
    return nullptr;
}

// Whether the set items in [p, close) hold c, letters compared case-insensitively.
// Items: a backslash makes the next byte a literal; a "-" that is the very first byte is a
// literal; any other unescaped "-" makes a range from the byte before it to the item after it
// (empty when low > high). A byte directly followed by "-" is only the low end of that range,
// so a trailing "a-" adds nothing.
bool setContains(const uint8_t* p, const uint8_t* close, uint8_t c) {
    const uint8_t other = otherCase(c);
    const auto inRange = [c, other](uint8_t low, uint8_t high) {
        return (low <= c && c <= high) || (low <= other && other <= high);
    };
    const uint8_t* const start = p;
    uint8_t low = 0;
    while (p < close) {
        const bool escaped = *p == '\\';
        if (escaped) ++p;  // findSetEnd guarantees the escaped byte lies before close
        const uint8_t value = *p++;
        if (!escaped && value == '-' && p - 1 != start) {
            if (p == close) break;
            if (*p == '\\') ++p;
            const uint8_t high = *p++;
            if (inRange(low, high)) return true;
            low = high;  // "a-b-c": b is the low end of the second range too
            continue;
        }
        low = value;
        if (p < close && *p == '-') continue;
        if (inRange(value, value)) return true;
    }
    return false;
}

int matchSpan(const uint8_t* p, const uint8_t* const patternEnd, const uint8_t* t,
              const uint8_t* const textEnd) {
    while (p < patternEnd) {
        const uint8_t c = *p;
        if (c == '?') {
            if (t == textEnd) return matchYes;  // "?" may stand for nothing at the end
            ++p;
            ++t;
        } else if (c == '*') {
            // A run of stars matches as one star would (so a long run costs no deep
            // recursion), except that a run ending the pattern stops at the end of the text.
            const uint8_t* const run = p;
            while (++p < patternEnd && *p == '*') {
            }
            if (p == patternEnd) return p - run == 1 || t < textEnd ? matchYes : matchStop;
            // A literal next pattern byte rejects most positions without a call.
            const uint8_t next = foldCase(*p);
            const bool literal = next != '?' && next != '*' && next != '[';
            for (; t < textEnd; ++t) {
                if (literal && foldCase(*t) != next) continue;
                const int result = matchSpan(p, patternEnd, t, textEnd);
                if (result != matchNo) return result;
            }
            return matchStop;
        } else if (c == '[') {
            if (patternEnd - p >= 3 && p[1] == '?' && p[2] == ']') {  // [?]: exactly one byte
                if (t == textEnd) return matchNo;
                p += 3;
                ++t;
                continue;
            }
            if (t == textEnd) return matchNo;
            const uint8_t* items = p + 1;
            const bool negated = items < patternEnd && *items == '!';
            if (negated) ++items;
            const uint8_t* const close = findSetEnd(items, patternEnd);
            if (!close) return matchNo;
            if (setContains(items, close, *t) == negated) return matchNo;
            p = close + 1;
            ++t;
        } else {
            if (t == textEnd || foldCase(c) != foldCase(*t)) return matchNo;
            ++p;
            ++t;
        }
    }
    return t == textEnd ? matchYes : matchNo;
}

inline const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// matchesSearchName from pattern p and name position n: matchNo, matchYes, or matchStop when the
// rest of the pattern cannot match from any later position of n either (an enclosing "*" then
// stops trying, as in matchSpan).
int matchSearchFrom(const char* p, const char* n, const char* lastDot) {
    for (;; ++p) {
        switch (*p) {
        case '\0': return *n == '\0' ? matchYes : matchNo;
        case '*': {
            while (p[1] == '*') ++p;
            if (p[1] == '\0') return matchYes;
            const char* limit = n + strlen(n);
            // Before a '.', the run stops at the last dot; from a later start there may be no
            // such limit, so a failure here says nothing about later starts.
            const bool limited = p[1] == '.' && lastDot != nullptr && lastDot >= n;
            if (limited) limit = lastDot;
            for (const char* from = n; from <= limit; ++from) {
                const int result = matchSearchFrom(p + 1, from, lastDot);
                if (result != matchNo) return result;
            }
            return limited ? matchNo : matchStop;
        }
        case '?':
            if (*n != '\0' && *n != '.') ++n;
            break;
        case '.':
            if (*n == '.') {
                ++n;
            } else if (*n != '\0' || p[1 + strspn(p + 1, "?*")] != '\0') {
                return matchNo;
            }
            break;
        default:
            if (*n == '\0' || foldCase(uint8_t(*p)) != foldCase(uint8_t(*n))) return matchNo;
            ++n;
            break;
        }
    }
}

}  // namespace


int matchWildcard(const char* pattern, const char* text) {
    return matchSpan(bytes(pattern), bytes(pattern) + strlen(pattern), bytes(text),
                     bytes(text) + strlen(text));
}

bool matchFileName(const char* pattern, const char* name) {
    const size_t patternLength = strlen(pattern);
    const size_t nameLength = strlen(name);
    const char* patternDot = static_cast<const char*>(memchr(pattern, '.', patternLength));
    const char* nameDot = static_cast<const char*>(memchr(name, '.', nameLength));
    const char* const patternEnd = pattern + patternLength;
    const char* const nameEnd = name + nameLength;
    const char* const patternBaseEnd = patternDot ? patternDot : patternEnd;
    const char* const nameBaseEnd = nameDot ? nameDot : nameEnd;
    if (matchSpan(bytes(pattern), bytes(patternBaseEnd), bytes(name), bytes(nameBaseEnd)) !=
        matchYes) {
        return false;
    }
    const char* const patternExt = patternDot ? patternDot + 1 : patternEnd;
    const char* const nameExt = nameDot ? nameDot + 1 : nameEnd;
    return matchSpan(bytes(patternExt), bytes(patternEnd), bytes(nameExt), bytes(nameEnd)) ==
           matchYes;
}

bool matchesSearchName(const char* pattern, const char* name) {
    if (strcmp(pattern, "*.*") == 0) return true;
    return matchSearchFrom(pattern, name, strrchr(name, '.')) == matchYes;
}

bool selectsName(const char* pattern, const char* name) {
    switch (patternKind(pattern)) {
    case PatternKind::ListAllThenFilter: return matchFileName(pattern, name);
    case PatternKind::SearchThenFilter: return matchesSearchName(pattern, name) && matchFileName(pattern, name);
    case PatternKind::SearchOnly: break;
    }
    return matchesSearchName(pattern, name);
}

PatternKind patternKind(const char* spec, profile::PathRules rules) {
    if (strchr(spec, '[')) return PatternKind::ListAllThenFilter;
    if (!strpbrk(spec, "?*")) return PatternKind::SearchOnly;
    // A "*" that ends a name or extension part is what the platform's own search understands;
    // one followed by anything else needs the filter. The bytes that end a part here are the
    // separators of the rules, except that the DOS rules do not count the slash.
    const char partEnd = rules == profile::PathRules::dos ? ':' : '/';
    for (const char* star = strchr(spec, '*'); star; star = strchr(star + 1, '*')) {
        const char next = star[1];
        if (next != '.' && next != '\0' && next != '\\' && next != partEnd) {
            return PatternKind::SearchThenFilter;
        }
    }
    return PatternKind::SearchOnly;
}
