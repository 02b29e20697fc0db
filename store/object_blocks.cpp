#include "store/object_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>


#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VANTOR_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VANTOR_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VANTOR_POISON(address, size) ((void)(address), (void)(size))
#define VANTOR_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Objects are aligned as operator new would align a type of their size: a
// type's alignment divides its size, so the largest power of two dividing
// the size (up to that of any type) is enough.
constexpr size_t kMaxAlign = alignof(std::max_align_t);

constexpr size_t AlignFor(size_t size) {
  size_t power = size & (~size + 1);
  return power == 0 || power > kMaxAlign ? kMaxAlign : power;
}

constexpr size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

thread_local ObjectBlocks* innermost = nullptr;

}  // namespace

// Every block, by address, so that Free tells an object of a block from one
// of the heap without a header before each object (a header cost a summary
// an eighth of its size). Blocks are few: one per TOC read, one per few
// thousand summaries built.
struct ObjectBlocks::Registry {
  std::mutex mutex;
  std::vector<Block*> blocks;  // ascending

  static Registry& Get() {
    static Registry* registry = new Registry;  // outlives every static object's summaries
    return *registry;
  }
  // The block whose room holds `object`, or null. With the mutex held.
  Block* Holding(const void* object);
};

// Made resident this much at a time as a block fills: a huge page, or 512
// small pages in one call instead of 512 page faults.
constexpr size_t kPopulateStep = 2 << 20;

struct ObjectBlocks::Block {
  size_t bytes;  // of the whole mapping, this header included
  size_t live = 0;
  size_t slotSize;
  size_t unit;         // objects begin at multiples of it
  bool taking = true;  // new objects may still come from it
  char* first;         // object
  char* next;          // objects and bytes are taken upwards from here
  char* populated;     // resident up to here
  char* end;

  // Room for `size` bytes at `next` (made resident), or false.
  bool Room(size_t size) {
    if (static_cast<size_t>(end - next) < size) return false;
    if (next + size > populated) {
      char* upTo = std::min(end, std::max(next + size, populated + kPopulateStep));
#ifdef MADV_POPULATE_WRITE
      madvise(populated, static_cast<size_t>(upTo - populated), MADV_POPULATE_WRITE);
#endif
      populated = upTo;
    }
    return true;
  }

  // Once nothing more is taken from it: the room made resident ahead and
  // never used goes back (up to a step of it, a tenth of a summary's cost
  // in a large mailbox).
  void TrimPopulated() {
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto from = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(next) + page - 1) / page * page);
    if (from < populated) madvise(from, static_cast<size_t>(populated - from), MADV_DONTNEED);
    populated = std::max(from, next);
  }
};

ObjectBlocks::ObjectBlocks(size_t objectSize, size_t perBlock, size_t bytesPerObject)
    : objectSize_(objectSize), slotSize_(RoundUp(objectSize, AlignFor(objectSize))),
      perBlock_(perBlock ? perBlock : 1), bytesPerObject_(RoundUp(bytesPerObject, AlignFor(objectSize))),
      outer_(innermost) {
  innermost = this;
}

ObjectBlocks::~ObjectBlocks() {
  innermost = outer_;
  if (current_) {
    current_->taking = false;
    current_->TrimPopulated();
    GiveBackWhenEmpty(current_);
  }
}

ObjectBlocks::Block* ObjectBlocks::Take() {
  // Objects and their bytes side by side, in the order they are made, so
  // that what is resident is what was used: a block sized for the longest
  // texts costs only address space for what they are shorter.
  size_t header = RoundUp(sizeof(Block), kMaxAlign);
  size_t bytes = header + perBlock_ * (slotSize_ + bytesPerObject_);
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  madvise(mapping, bytes, MADV_HUGEPAGE);
  auto* block = new (mapping) Block;
  block->bytes = bytes;
  block->slotSize = slotSize_;
  block->unit = AlignFor(objectSize_);
  block->first = block->next = static_cast<char*>(mapping) + header;
  block->populated = block->first;
  block->end = static_cast<char*>(mapping) + bytes;
  VANTOR_POISON(block->next, static_cast<size_t>(block->end - block->next));
  Registry& registry = Registry::Get();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.blocks.insert(std::upper_bound(registry.blocks.begin(), registry.blocks.end(), block), block);
  return block;
}

ObjectBlocks::Block* ObjectBlocks::Registry::Holding(const void* object) {
  auto at = reinterpret_cast<uintptr_t>(object);
  auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                [](uintptr_t a, const Block* b) { return a < reinterpret_cast<uintptr_t>(b); });
  if (after == blocks.begin()) return nullptr;
  Block* block = *(after - 1);
  return at < reinterpret_cast<uintptr_t>(block->end) ? block : nullptr;
}

void ObjectBlocks::GiveBackWhenEmpty(Block* block, bool locked) {
  if (block->live != 0 || block->taking) return;
  Registry& registry = Registry::Get();
  std::unique_lock<std::mutex> lock(registry.mutex, std::defer_lock);
  if (!locked) lock.lock();
  registry.blocks.erase(std::lower_bound(registry.blocks.begin(), registry.blocks.end(), block));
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
    if (!block || !block->Room(slot)) {
      if (block) {
        block->taking = false;
        block->TrimPopulated();
        GiveBackWhenEmpty(block);
      }
      block = blocks->current_ = blocks->Take();
      if (block && !block->Room(slot)) block = nullptr;
    }
    if (block) {
      char* start = block->next;
      block->next += slot;
      ++block->live;
      VANTOR_UNPOISON(start, slot);
      return start;
    }
  }
  return ::operator new(size);
}

char* ObjectBlocks::AllocateBytes(const void* object, size_t size) {
  ObjectBlocks* blocks = innermost;
  Block* block = blocks ? blocks->current_ : nullptr;
  if (!block) return nullptr;
  // Addresses only: the object may be anywhere, on the stack too.
  auto at = reinterpret_cast<uintptr_t>(object);
  if (at < reinterpret_cast<uintptr_t>(block->first) || at >= reinterpret_cast<uintptr_t>(block->next)) return nullptr;
  // The next object begins aligned.
  size_t taken = RoundUp(size, block->unit);
  if (!block->Room(taken)) return nullptr;
  char* bytes = block->next;
  block->next += taken;
  VANTOR_UNPOISON(bytes, size);
  return bytes;
}

char* ObjectBlocks::ReplaceBytes(const void* object, char* bytes, size_t oldSize, size_t size) {
  ObjectBlocks* blocks = innermost;
  Block* block = blocks ? blocks->current_ : nullptr;
  // A summary being parsed has its texts set one after the other: each time
  // its texts are the last bytes taken, and their room is used again.
  if (block && bytes && bytes + RoundUp(oldSize, block->unit) == block->next &&
      reinterpret_cast<uintptr_t>(object) >= reinterpret_cast<uintptr_t>(block->first) &&
      reinterpret_cast<uintptr_t>(object) < reinterpret_cast<uintptr_t>(bytes)) {
    block->next = bytes;
    VANTOR_POISON(bytes, oldSize);
  }
  return AllocateBytes(object, size);
}

void ObjectBlocks::Free(void* object, size_t size) {
  if (!object) return;
  Registry& registry = Registry::Get();
  std::unique_lock<std::mutex> lock(registry.mutex);
  Block* block = registry.Holding(object);
  if (!block) {
    lock.unlock();
    ::operator delete(object);
    return;
  }
  // A freed object's room is not reused: the block goes back whole when
  // its last object goes. Poisoned so that a use after delete is caught.
  VANTOR_POISON(object, RoundUp(size, block->unit));
  --block->live;
  GiveBackWhenEmpty(block, true);
}
