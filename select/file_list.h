// select/file_list.h - the selection: every file, directory or volume label to be added.
#pragma once

#include <cstdint>

enum EntryStatus : uint8_t {
    statusArchived = 0x01,  // written into the new archive in this run
    statusKept = 0x02,      // already in the archive and left unchanged
    statusFailed = 0x04,    // archiving it failed
    statusRemoved = 0x08,   // a directory removed after a move
};

struct FileEntry {
    uint32_t size = 0;          // length in bytes as the directory search reported it
    FileEntry* next = nullptr;
    char* name = nullptr;       // directory part of the spec as typed + the found name
    uint16_t time = 0;          // DOS time of last write
    uint16_t date = 0;          // DOS date of last write
    uint8_t attributes = 0;     // DOS attribute byte
    uint8_t status = 0;         // EntryStatus bits

    uint32_t dosTime() const { return uint32_t(date) << 16 | time; }
};

// Insertion-ordered singly linked list; owns its entries and their names.
struct FileList {
    FileEntry* head = nullptr;
    FileEntry* tail = nullptr;
    FileList() = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    ~FileList();
};

extern FileList selection;
