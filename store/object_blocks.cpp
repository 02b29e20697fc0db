#include "store/object_blocks.h"

#include <sys/mman.h>

#include <new>


#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VANTOR_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VANTOR_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VANTOR_POISON(address, size) ((void)(address), (void)(size))
#define VANTOR_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Every object is preceded by the block it came from (null: the heap), in a
// header that keeps the object aligned as operator new would.
constexpr size_t kHeader = alignof(std::max_align_t);

constexpr size_t RoundUp(size_t size) { return (size + kHeader - 1) / kHeader * kHeader; }

thread_local ObjectBlocks* innermost = nullptr;

}  // namespace

struct ObjectBlocks::Block {
  size_t bytes;  // of the whole mapping, this header included
  size_t live = 0;
  size_t slotSize;
  bool taking = true;  // new objects may still come from it
  char* next;
  char* end;
};

ObjectBlocks::ObjectBlocks(size_t objectSize, size_t perBlock)
    : objectSize_(objectSize), slotSize_(kHeader + RoundUp(objectSize)), perBlock_(perBlock ? perBlock : 1),
      outer_(innermost) {
  innermost = this;
}

ObjectBlocks::~ObjectBlocks() {
  innermost = outer_;
  if (current_) {
    current_->taking = false;
    GiveBackWhenEmpty(current_);
  }
}

ObjectBlocks::Block* ObjectBlocks::Take() {
  size_t header = RoundUp(sizeof(Block));
  size_t bytes = header + perBlock_ * slotSize_;
  // Populated at once, in huge pages where the system gives them: one call
  // instead of a page fault per few objects.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  madvise(mapping, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(mapping, bytes, MADV_POPULATE_WRITE);
#endif
  auto* block = new (mapping) Block;
  block->bytes = bytes;
  block->slotSize = slotSize_;
  block->next = static_cast<char*>(mapping) + header;
  block->end = static_cast<char*>(mapping) + bytes;
  VANTOR_POISON(block->next, static_cast<size_t>(block->end - block->next));
  return block;
}

void ObjectBlocks::GiveBackWhenEmpty(Block* block) {
  if (block->live != 0 || block->taking) return;
  // The marks outlive the mapping: whatever is mapped here next must not
  // inherit them.
  VANTOR_UNPOISON(block, block->bytes);
  munmap(block, block->bytes);
}

void* ObjectBlocks::Allocate(size_t size) {
  ObjectBlocks* blocks = innermost;
  if (blocks && size == blocks->objectSize_) {
    const size_t slot = blocks->slotSize_;
    Block* block = blocks->current_;
    if (!block || static_cast<size_t>(block->end - block->next) < slot) {
      if (block) {
        block->taking = false;
        GiveBackWhenEmpty(block);
      }
      block = blocks->current_ = blocks->Take();
    }
    if (block) {
      char* start = block->next;
      block->next += slot;
      ++block->live;
      VANTOR_UNPOISON(start, slot);
      *reinterpret_cast<Block**>(start) = block;
      return start + kHeader;
    }
  }
  char* start = static_cast<char*>(::operator new(kHeader + size));
  *reinterpret_cast<Block**>(start) = nullptr;
  return start + kHeader;
}

void ObjectBlocks::Free(void* object) {
  if (!object) return;
  char* start = static_cast<char*>(object) - kHeader;
  Block* block = *reinterpret_cast<Block**>(start);
  if (!block) {
    ::operator delete(start);
    return;
  }
  // A freed object's room is not reused: the block goes back whole when
  // its last object goes. Poisoned so that a use after delete is caught.
  VANTOR_POISON(start, block->slotSize);
  --block->live;
  GiveBackWhenEmpty(block);
}
