// The organizer's paged store: one disk file ("QELVM100") holding numbered
// items, each a byte string of any length, with a free list for reuse of
// space and an item table that maps item numbers to block positions. The
// organizer tool exports these calls by name; within the client the tool
// itself is their only caller.
//
// Item numbers start at 1; 0 means no item in every call. Results are 1 (or
// a nonzero value) for success and 0 for failure unless stated.
//
// Durability: a process killed at any moment leaves a file that opens with
// every item whose write or free had returned; the item being written at
// that moment holds its old or its new bytes. New blocks, the item table and
// the header are written before old space is freed, so a failed write
// leaves the previous data readable and the store's memory equal to the
// file. VMCommit also flushes the file to the disk.
//
// Damaged files never crash the caller: every length is checked against its
// block and the file, an item whose block is damaged reads as missing, and a
// free list that is unsorted, overlaps live blocks or runs past the end of
// the file is rebuilt from the item table when the store first needs it.
#pragma once

#include <cstdint>

#define QELCAB_API extern "C" __attribute__((visibility("default")))

// An open store; made by VMOpenFile and freed by VMCloseFile.
struct VmStore;

// Empties the list of open stores. Called once when the tool starts. 1.
QELCAB_API uint32_t VMInit(void);
// Creates (or truncates) path as an empty store: the 34-byte header and an
// empty free list, 4132 bytes. Does not open a store.
QELCAB_API uint32_t VMCreateFile(const char* path);
// Opens the store at path: 0 for a null path, a file that cannot be opened
// for reading and writing, or one that does not start with the magic (such
// a file is left untouched).
QELCAB_API VmStore* VMOpenFile(const char* path);
// Closes the file and frees the store. 0 for a null store.
QELCAB_API uint32_t VMCloseFile(VmStore* store);
// Flushes everything written to the disk and closes the file handle; the
// store stays valid and reopens its file at its next use.
QELCAB_API uint32_t VMCommit(VmStore* store);
// A new item number (its table entry reaches the file with the next write or
// free of this store); 0 when the file or its table cannot be read.
QELCAB_API uint32_t VMAlloc(VmStore* store);
// Frees the item's data block. 0 when the item is 0, beyond the table, free,
// allocated but never written, or when the table cannot be written.
QELCAB_API uint32_t VMFree(VmStore* store, uint32_t item);
// The item's data becomes the length bytes at data (any item number; the
// table grows to hold it). 1 when written, 0 on failure (the item keeps its
// previous data).
QELCAB_API uint32_t VMWrite(VmStore* store, uint32_t item, const void* data, uint32_t length);
// The item's data in a new block of its length (at least one byte is
// allocated), which the caller frees with Mem_Free2; *length (when given)
// gets the length. 0 when the item has no readable data block. The form that
// read into a caller's buffer took no size and is refused (0): callers with
// a buffer use VMReadSized.
QELCAB_API void* VMRead(VmStore* store, uint32_t item, void* buffer, uint32_t* length);
// As VMRead; with a buffer the data is read into it only when it holds at
// most bufferSize bytes (else 0). *length (when given) gets the stored
// length whenever the block is readable, also when it does not fit.
QELCAB_API void* VMReadSized(VmStore* store, uint32_t item, void* buffer, uint32_t bufferSize, uint32_t* length);
// Sets the file's master item (its root) and rewrites the header.
QELCAB_API uint32_t VMSetMasterItem(VmStore* store, uint32_t item);
// The file's master item; 0 also when the file cannot be opened.
QELCAB_API uint32_t VMGetMasterItem(VmStore* store);
