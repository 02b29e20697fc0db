#include "store/object_blocks.h"

#include <sys/mman.h>

#include <cstdint>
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
// header that keeps the object aligned as operator new would for a type of
// its size: a type's alignment divides its size, so the largest power of two
// dividing the size (up to that of any type) is enough. A summary thus
// costs a pointer more, not twice as much.
constexpr size_t kMaxHeader = alignof(std::max_align_t);

constexpr size_t HeaderFor(size_t size) {
  size_t power = size & (~size + 1);
  return power == 0 || power > kMaxHeader ? kMaxHeader : power < sizeof(void*) ? sizeof(void*) : power;
}

constexpr size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

thread_local ObjectBlocks* innermost = nullptr;

}  // namespace

struct ObjectBlocks::Block {
  size_t bytes;  // of the whole mapping, this header included
  size_t live = 0;
  size_t slotSize;
  bool taking = true;  // new objects may still come from it
  char* first;  // object
  char* next;   // objects are taken upwards from here,
  char* limit;  // bytes downwards from here
};

ObjectBlocks::ObjectBlocks(size_t objectSize, size_t perBlock, size_t bytesPerObject)
    : objectSize_(objectSize), slotSize_(HeaderFor(objectSize) + RoundUp(objectSize, HeaderFor(objectSize))),
      perBlock_(perBlock ? perBlock : 1), bytesPerObject_(bytesPerObject), outer_(innermost) {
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
  size_t header = RoundUp(sizeof(Block), kMaxHeader);
  size_t objects = header + perBlock_ * slotSize_;
  size_t bytes = RoundUp(objects + perBlock_ * bytesPerObject_, kMaxHeader);
  // The objects' room populated at once, in huge pages where the system
  // gives them: one call instead of a page fault per few objects.
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  madvise(mapping, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(mapping, objects, MADV_POPULATE_WRITE);
#endif
  auto* block = new (mapping) Block;
  block->bytes = bytes;
  block->slotSize = slotSize_;
  block->first = block->next = static_cast<char*>(mapping) + header;
  block->limit = static_cast<char*>(mapping) + bytes;
  VANTOR_POISON(block->next, static_cast<size_t>(block->limit - block->next));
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
    if (!block || static_cast<size_t>(block->limit - block->next) < slot) {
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
      return start + HeaderFor(size);
    }
  }
  char* start = static_cast<char*>(::operator new(HeaderFor(size) + size));
  *reinterpret_cast<Block**>(start) = nullptr;
  return start + HeaderFor(size);
}

char* ObjectBlocks::AllocateBytes(const void* object, size_t size) {
  ObjectBlocks* blocks = innermost;
  Block* block = blocks ? blocks->current_ : nullptr;
  if (!block) return nullptr;
  // Addresses only: the object may be anywhere, on the stack too.
  auto at = reinterpret_cast<uintptr_t>(object);
  if (at < reinterpret_cast<uintptr_t>(block->first) || at >= reinterpret_cast<uintptr_t>(block->next)) return nullptr;
  if (static_cast<size_t>(block->limit - block->next) < size) return nullptr;
  block->limit -= size;
  VANTOR_UNPOISON(block->limit, size);
  return block->limit;
}

void ObjectBlocks::Free(void* object, size_t size) {
  if (!object) return;
  char* start = static_cast<char*>(object) - HeaderFor(size);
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
