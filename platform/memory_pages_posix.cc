// Page blocks from anonymous mappings.
#include "platform/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace plat {
namespace {

// A block on a huge-page boundary, advised to be backed by huge pages: a
// large block then costs a page fault per 2 MB rather than per 4 KB.
void *map_huge_pages(std::size_t size) {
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

}  // namespace

void *map_pages(std::size_t size) {
  if (size % kHugePageSize == 0) return map_huge_pages(size);
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmap_pages(void *block, std::size_t size) { munmap(block, size); }

}  // namespace plat
