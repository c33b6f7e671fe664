// The storage of the packed rows of a query's result set: blocks filled one
// row after the other and chained through their header (ResultSet.storage),
// so that a query of many rows costs a few allocations instead of several
// per row. Blocks grow with the result up to the size of a huge page; the
// large ones are mapped (on huge pages where the system offers them), which
// spares most page faults as the rows are written.
#pragma once

#include <cstddef>

namespace zorrel {

class RowStorage {
 public:
  RowStorage() = default;
  ~RowStorage();
  RowStorage(const RowStorage &) = delete;
  RowStorage &operator=(const RowStorage &) = delete;

  // `bytes` of room aligned for any column value; null when memory runs out.
  char *allocate(std::size_t bytes);

  // The chain of blocks, handed over to a set (freed with free_row_storage).
  void *release();

 private:
  void *head_ = nullptr;
  char *next_ = nullptr;
  std::size_t room_ = 0;
  std::size_t next_size_ = 0;
};

// Frees a chain of blocks made by RowStorage.
void free_row_storage(void *chain);

}  // namespace zorrel
