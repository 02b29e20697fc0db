#pragma once
// Room for many small objects made at once. A mailbox of 100,000 messages
// has as many summaries, made when its TOC is read or built: one allocation
// each (and the page faults of memory touched a little at a time) would cost
// more than reading them. A class routes its operator new and delete to
// Allocate and Free; while an ObjectBlocks object for its size lives, its
// objects made on that thread come from large blocks taken at once, each
// given back when its last object is deleted. Objects made at other times
// come from the heap; Free works for both.
#include <cstddef>

class ObjectBlocks {
 public:
  // Blocks of room for `perBlock` objects of `objectSize` bytes; another
  // block is taken when one is full. When a block cannot be had, objects
  // come from the heap.
  ObjectBlocks(size_t objectSize, size_t perBlock);
  ~ObjectBlocks();
  ObjectBlocks(const ObjectBlocks&) = delete;
  ObjectBlocks& operator=(const ObjectBlocks&) = delete;

  // Room for one object of `size` bytes: from the current block of the
  // innermost living ObjectBlocks of this thread when it is for that size,
  // else from the heap. Throws std::bad_alloc like operator new.
  static void* Allocate(size_t size);
  static void Free(void* object);

 private:
  struct Block;
  Block* Take();
  static void GiveBackWhenEmpty(Block* block);

  size_t objectSize_;
  size_t slotSize_;
  size_t perBlock_;
  Block* current_ = nullptr;
  ObjectBlocks* outer_;
};
