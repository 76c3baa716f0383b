// front/switch_groups.h - the letter groups of the switch grammar, in one table that both the
// parser (command_line.cpp) and the masking of passwords for the banner walk: a letter that
// is added to a group or made to take a text is seen by both at once.
//
// A switch word is the switch character and a run of letters. Letters belong to groups: the
// general group, and the h, j, m, t and tt groups, which some letters enter and some leave
// again. A letter either sets something (with an optional value behind it), takes the rest of
// the word as its text, or moves the walk to another group.
#pragma once

#include <cstddef>

enum class SwitchGroup { general, h, j, m, t, tt };

enum class LetterRole {
    setting,    // the walk goes on behind the letter (and its value); also a letter the group lacks
    text,       // the rest of the word is the letter's text: a name, a command, a list
    password,   // -g: the rest of the word is the password
    enters,     // the walk goes on in group `next`
};

struct LetterStep {
    LetterRole role;
    SwitchGroup next;   // enters: the group the walk goes on in
    unsigned width;     // characters the step takes: "tt" entering its group and "$" with its
                        // drive letter take 2, every other letter 1
};

// The step of the letter at p in group; it may look at the character behind p.
LetterStep letterStep(SwitchGroup group, const char* p);

// The switch text for the banner with every -g password replaced by "***", cut to size.
void maskPasswords(const char* switchText, char* out, size_t size);
