// front/switch_groups.cpp - the group table of the switch grammar and the password masking.
#include "front/switch_groups.h"

#include <cstring>

#include "platform/common/ascii.h"
#include "profile.h"

namespace {

struct GroupLetter {
    char letter;
    LetterRole role;
    SwitchGroup next;
};

constexpr SwitchGroup G = SwitchGroup::general;

// Letters whose step does not depend on what follows them; every other letter of a group is
// a setting (or invalid there, which the parser finds out).
constexpr GroupLetter GENERAL[] = {
    {'g', LetterRole::password, G}, {'w', LetterRole::text, G},        {'x', LetterRole::text, G},
    {'z', LetterRole::text, G},     {'h', LetterRole::enters, SwitchGroup::h},
    {'j', LetterRole::enters, SwitchGroup::j},
};
constexpr GroupLetter H_GROUP[] = {
    {'c', LetterRole::text, G}, {'x', LetterRole::text, G}, {'h', LetterRole::enters, G},
};
constexpr GroupLetter J_GROUP[] = {
    {'s', LetterRole::text, G}, {'j', LetterRole::enters, G},
};
constexpr GroupLetter M_GROUP[] = {
    {'a', LetterRole::text, G}, {'t', LetterRole::enters, SwitchGroup::t},
};
constexpr GroupLetter T_GROUP[] = {
    {'a', LetterRole::text, G}, {'t', LetterRole::enters, G},
};
constexpr GroupLetter TT_GROUP[] = {
    {'t', LetterRole::enters, SwitchGroup::t},
};

template <size_t N>
LetterStep lookUp(const GroupLetter (&table)[N], char c) {
    for (const GroupLetter& entry : table) {
        if (entry.letter == c) return {entry.role, entry.next, 1};
    }
    return {LetterRole::setting, G, 1};
}

// Where the password of a -g begins in the switch word [p, end) that follows the switch
// character, or null when the word sets none. A "g" inside the text of another letter is no
// password; any other "g" starts one, even in a group where it makes the switch invalid:
// masking too much is harmless.
const char* passwordStart(const char* p, const char* end) {
    if (p == end || *p == '!' || *p == '+' || *p == '-') return nullptr;
    SwitchGroup group = G;
    while (p < end) {
        if (lowerAscii(*p) == 'g') return p + 1;
        const LetterStep step = letterStep(group, p);
        if (step.role == LetterRole::text) return nullptr;
        if (step.role == LetterRole::enters) group = step.next;
        p += step.width;
    }
    return nullptr;
}

// Bounded appending; the output stays NUL-terminated.
struct TextOut {
    char* out;
    size_t size;
    size_t used = 0;
    void put(const char* begin, const char* end) {
        while (begin < end && used + 1 < size) out[used++] = *begin++;
        out[used] = '\0';
    }
};

}  // namespace

LetterStep letterStep(SwitchGroup group, const char* p) {
    const char c = lowerAscii(*p);
    switch (group) {
    case SwitchGroup::general:
        if (c == '$') return {LetterRole::setting, G, p[1] != '\0' ? 2u : 1u};   // and its drive
        if (c == 'm' && isAsciiLetter(p[1])) return {LetterRole::enters, SwitchGroup::m, 1};
        if (c == 't' && lowerAscii(p[1]) == 't') return {LetterRole::enters, SwitchGroup::tt, 2};
        if (c == 't' && isAsciiLetter(p[1])) return {LetterRole::enters, SwitchGroup::t, 1};
        return lookUp(GENERAL, c);
    case SwitchGroup::h: return lookUp(H_GROUP, c);
    case SwitchGroup::j: return lookUp(J_GROUP, c);
    case SwitchGroup::m: return lookUp(M_GROUP, c);
    case SwitchGroup::t: return lookUp(T_GROUP, c);
    case SwitchGroup::tt: return lookUp(TT_GROUP, c);
    }
    return {LetterRole::setting, G, 1};
}

void maskPasswords(const char* switchText, char* out, size_t size) {
    if (size == 0) return;
    TextOut text{out, size};
    text.put(switchText, switchText);
    static const char BLANKS[] = " \t\r\n\v\f";
    const char* p = switchText;
    while (*p) {
        const size_t blanks = strspn(p, BLANKS);
        text.put(p, p + blanks);
        p += blanks;
        const char* const word = p;
        const char* const end = p + strcspn(p, BLANKS);
        p = end;
        if (word == end) continue;
        const char* const password =
            strchr(profile::switchCharacters, *word) ? passwordStart(word + 1, end) : nullptr;
        if (password == nullptr || password == end) {
            text.put(word, end);
            continue;
        }
        static const char MASK[] = "***";
        text.put(word, password);
        text.put(MASK, MASK + 3);
    }
}
