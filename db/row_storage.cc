/*
 * A bump allocator: allocate hands out 8-byte-aligned slices of the current block. When a request
 * does not fit, it puts a new block at the head of the chain, whose size doubles from 16 KiB up to
 * a huge page or is just big enough for a larger request. Each block's header records the previous
 * head and the block's size, which free_row_storage uses to walk the chain and free every block
 * the way it was obtained.
 */
#include "db/row_storage.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/memory_pages.h"

namespace zorrel {
namespace {

struct BlockHeader {
  void *next;
  std::size_t size;
};

constexpr std::size_t kAlignment = 8;
constexpr std::size_t kHeaderSize = (sizeof(BlockHeader) + kAlignment - 1) & ~(kAlignment - 1);
constexpr std::size_t kFirstBlockSize = 16 * 1024;
// Blocks from this size on are mapped directly rather than taken from the heap.
constexpr std::size_t kMappedBlockSize = 256 * 1024;
// Blocks grow up to the size of a huge page.
constexpr std::size_t kHugePageSize = plat::kHugePageSize;

void *new_block(std::size_t size) {
  return size < kMappedBlockSize ? malloc(size) : plat::map_pages(size);
}

void free_block(void *block) {
  const std::size_t size = static_cast<BlockHeader *>(block)->size;
  if (size < kMappedBlockSize) {
    free(block);
  } else {
    plat::unmap_pages(block, size);
  }
}

}  // namespace

RowStorage::~RowStorage() { free_row_storage(head_); }

char *RowStorage::allocate(std::size_t bytes) {
  bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  if (bytes > room_) {
    if (head_ == nullptr) next_size_ = kFirstBlockSize;
    // For example, after the first 16 KiB block next_size_ is 32 KiB, and a 40000-byte request
    // then gets a block of the header size plus 40000 bytes; what remained in the full block is
    // never used.
    const std::size_t size = std::max(next_size_, kHeaderSize + bytes);
    void *block = new_block(size);
    if (block == nullptr) return nullptr;
    *static_cast<BlockHeader *>(block) = BlockHeader{head_, size};
    head_ = block;
    next_ = static_cast<char *>(block) + kHeaderSize;
    room_ = size - kHeaderSize;
    next_size_ = std::min(next_size_ * 2, kHugePageSize);
  }
  char *place = next_;
  next_ += bytes;
  room_ -= bytes;
  return place;
}

void *RowStorage::release() {
  void *chain = head_;
  head_ = nullptr;
  next_ = nullptr;
  room_ = 0;
  return chain;
}

void free_row_storage(void *chain) {
  while (chain != nullptr) {
    void *next = static_cast<BlockHeader *>(chain)->next;
    free_block(chain);
    chain = next;
  }
}

}  // namespace zorrel
