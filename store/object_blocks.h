#pragma once
// Room for many small objects made at once. A mailbox of 100,000 messages
// has as many summaries, made when its TOC is read or built: one allocation
// each (and the page faults of memory touched a little at a time) would cost
// more than reading them. A class routes its operator new and (sized) delete
// to Allocate and Free; while an ObjectBlocks object for its size lives, its
// objects made on that thread come from large blocks taken at once, each
// given back when its last object is deleted. Objects made at other times
// come from the heap; Free works for both.
//
// A block may also keep room for the variable-length parts of its objects
// (their texts): bytes handed out beside them that live as long as the
// block, so that they need no allocation and no header of their own.
#include <cstddef>

class ObjectBlocks {
 public:
  // Blocks of room for `perBlock` objects of `objectSize` bytes and, with
  // `bytesPerObject`, as many times that many bytes for AllocateBytes;
  // another block is taken when one is full. When a block cannot be had,
  // objects come from the heap. Only the objects' room is made resident at
  // once: the bytes' room becomes so as it is used.
  ObjectBlocks(size_t objectSize, size_t perBlock, size_t bytesPerObject = 0);
  ~ObjectBlocks();
  ObjectBlocks(const ObjectBlocks&) = delete;
  ObjectBlocks& operator=(const ObjectBlocks&) = delete;

  // Room for one object of `size` bytes: from the current block of the
  // innermost living ObjectBlocks of this thread when it is for that size,
  // else from the heap. Throws std::bad_alloc like operator new.
  static void* Allocate(size_t size);
  // `size` as given to Allocate.
  static void Free(void* object, size_t size);
  // `size` bytes that live as long as `object`: from the current block of
  // the innermost living ObjectBlocks of this thread when `object` was made
  // in that block and room is left. Null otherwise (the caller then uses
  // the heap); any object may be asked about, wherever it lives. The bytes
  // are never given back on their own.
  static char* AllocateBytes(const void* object, size_t size);
  // AllocateBytes for new bytes replacing `bytes` (`oldSize` of them, given
  // for `object`): the same room, grown or shrunk, when they were the last
  // taken from the current block; else as AllocateBytes. Their contents are
  // not kept.
  static char* ReplaceBytes(const void* object, char* bytes, size_t oldSize, size_t size);

 private:
  struct Block;
  struct Registry;
  Block* Take();
  // `locked`: the registry's mutex is held.
  static void GiveBackWhenEmpty(Block* block, bool locked = false);

  size_t objectSize_;
  size_t slotSize_;
  size_t perBlock_;
  size_t bytesPerObject_;
  Block* current_ = nullptr;
  ObjectBlocks* outer_;
};
