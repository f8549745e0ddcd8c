// A row of cell texts kept in one block of memory: the number of cells, the end offset of
// every cell, then the cells' bytes back to back. A result of a million rows costs one small
// allocation per row instead of a vector and a string per cell.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talu {

class CellRow {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    Iterator() = default;
    Iterator(const CellRow* row, size_t index) : row_(row), index_(index) {}
    std::string_view operator*() const { return (*row_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const CellRow* row_ = nullptr;
    size_t index_ = 0;
  };

  CellRow() noexcept = default;
  CellRow(std::initializer_list<std::string_view> cells);
  // Not explicit: pages and edit requests of a few rows are built from string vectors.
  CellRow(const std::vector<std::string>& cells);  // NOLINT(google-explicit-constructor)
  CellRow(const CellRow& other);
  CellRow(CellRow&&) noexcept = default;
  CellRow& operator=(const CellRow& other);
  CellRow& operator=(CellRow&&) noexcept = default;

  size_t size() const noexcept { return data_ ? load(0) : 0; }
  bool empty() const noexcept { return size() == 0; }
  // The cell at `i`; `i` must be below size().
  std::string_view operator[](size_t i) const noexcept {
    uint32_t begin = i == 0 ? 0 : load(i);
    return {bytes() + begin, load(i + 1) - begin};
  }
  // The cell at `i`; throws std::out_of_range past the end.
  std::string_view at(size_t i) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  // Bytes held by the cells, without the offsets.
  size_t TextBytes() const noexcept { return data_ ? load(size()) : 0; }

  std::vector<std::string> ToStrings() const;

  bool operator==(const CellRow& other) const;
  bool operator==(const std::vector<std::string>& cells) const;

 private:
  friend class CellRowBuilder;

  // Word k of the header: word 0 is the cell count, word i (1..n) the end offset of cell i-1.
  uint32_t load(size_t k) const noexcept {
    uint32_t v;
    std::memcpy(&v, data_.get() + k * sizeof(uint32_t), sizeof v);
    return v;
  }
  const char* bytes() const noexcept { return data_.get() + (load(0) + 1) * sizeof(uint32_t); }
  size_t blockSize() const noexcept {
    return data_ ? (size() + 1) * sizeof(uint32_t) + TextBytes() : 0;
  }

  std::unique_ptr<char[]> data_;
};

// Collects the cells of one row at a time and hands each finished row out in its compact form.
// The builder keeps its buffers between rows, so reading many rows allocates once per row.
class CellRowBuilder {
 public:
  // The text of the cell being built; append to it, then call EndCell.
  std::string& Text() { return bytes_; }
  void EndCell();
  void Add(std::string_view cell) {
    bytes_.append(cell);
    EndCell();
  }
  // The row of the cells added since the last Finish; the builder is empty afterwards.
  CellRow Finish();

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

// Lets test failures show rows as lists of quoted cells.
void PrintTo(const CellRow& row, std::ostream* os);

}  // namespace talu
