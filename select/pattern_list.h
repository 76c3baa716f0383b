// select/pattern_list.h - string lists, the -x and -js pattern lists, and whole-file text reading.
#pragma once

#include <cstddef>

#include "base/messages.h"

// A singly linked list of heap strings, in the order they were appended; owns them.
class StringList {
public:
    struct Node {
        char* text;
        Node* next;
    };
    StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList() { clear(); }

    void append(const char* text);   // a heap copy of text
    void append(const char* text, size_t length);  // a heap copy of text[0, length)
    void clear();                    // frees every string and node; empties head only
    const Node* first() const { return head; }

private:
    Node* tail = nullptr;            // meaningful only while head is set
    Node* head = nullptr;
};

// Appends the non-empty pieces of text between delimiters; a null text adds nothing.
void splitInto(StringList& list, const char* text, char delimiter);

// The -x and -js lists. A new list is empty, inactive and in pattern mode (';').
class PatternList {
public:
    // listMarkers: the -! characters that make the rest of the text a list file's name
    // (null or empty: none); a list file that cannot be read is the failure returned.
    FileFailure assign(const char* switchText, const char* listMarkers);
    void assign(const char* switchText);   // no list file

    bool matches(const char* path) const;
    // Whether a tree pattern ("dir/") takes the directory path and so everything below it:
    // a search need not look into it.
    bool excludesTree(const char* directory) const;
    void clear();

    StringList patterns;
    int active = 0;
    char delimiter = ';';
    // Whether a switch text that begins with '.' is a list of extensions (-js.zoo). false: it
    // is a pattern like any other (-x.git/ means what it means in a list file).
    bool extensionLists = true;
};

// The whole file read in text mode ("rt") into text as a new heap string, at most limit - 1
// bytes; limit 0 (or SIZE_MAX) means no limit. The caller frees it with free(). A file that
// cannot be opened or read is the failure returned (text null); memory running out is the
// fatal stop 8.
FileFailure readTextFile(const char* name, size_t limit, char*& text);
