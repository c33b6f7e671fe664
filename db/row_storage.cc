#include "db/row_storage.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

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
// The size of a huge page: blocks grow up to it, and blocks of its size are
// laid on huge pages where the system offers them.
constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

// A block on a huge-page boundary, advised to be backed by huge pages: a
// large result then costs a page fault per 2 MB rather than per 4 KB.
void *new_huge_block(std::size_t size) {
  const std::size_t span = size + kHugePageSize;
  auto *raw = static_cast<char *>(mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (raw == MAP_FAILED) return nullptr;
  const auto start = (reinterpret_cast<std::uintptr_t>(raw) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  char *block = reinterpret_cast<char *>(start);
  if (block > raw) munmap(raw, static_cast<std::size_t>(block - raw));
  char *end = block + size;
  if (raw + span > end) munmap(end, static_cast<std::size_t>(raw + span - end));
  madvise(block, size, MADV_HUGEPAGE);  // advice only: without huge pages the block still works
  return block;
}

void *new_block(std::size_t size) {
  if (size < kMappedBlockSize) return malloc(size);
  if (size % kHugePageSize == 0) return new_huge_block(size);
  // Its pages are made present at once: cheaper than a fault per page as the
  // rows are written.
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void free_block(void *block) {
  const std::size_t size = static_cast<BlockHeader *>(block)->size;
  if (size < kMappedBlockSize) {
    free(block);
  } else {
    munmap(block, size);
  }
}

}  // namespace

RowStorage::~RowStorage() { free_row_storage(head_); }

char *RowStorage::allocate(std::size_t bytes) {
  bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
  if (bytes > room_) {
    if (head_ == nullptr) next_size_ = kFirstBlockSize;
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
