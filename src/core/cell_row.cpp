/*
 * Builds rows through CellRowBuilder and gives them deep copies and byte-wise comparison. A row
 * with no cells keeps a null block. Any other row owns one block: the count, one end offset per
 * cell, then the text. For example, {"ab","c"} is stored as 2, 2, 3 followed by abc, 15 bytes in
 * all.
 */
#include "core/cell_row.h"

#include <limits>
#include <ostream>
#include <stdexcept>

namespace talu {

namespace {

template <class Cells>
CellRow build(const Cells& cells) {
  CellRowBuilder b;
  for (std::string_view c : cells) b.Add(c);
  return b.Finish();
}

}  // namespace

CellRow::CellRow(std::initializer_list<std::string_view> cells) {
  *this = build(cells);
}

CellRow::CellRow(const std::vector<std::string>& cells) {
  *this = build(cells);
}

// An empty source stays null; otherwise the whole block, header and text, is copied with one
// memcpy.
CellRow::CellRow(const CellRow& other) {
  if (!other.data_) return;
  size_t n = other.blockSize();
  data_ = std::make_unique_for_overwrite<char[]>(n);
  std::memcpy(data_.get(), other.data_.get(), n);
}

CellRow& CellRow::operator=(const CellRow& other) {
  // Copying first and then move-assigning means the old block is released only after the copy has
  // succeeded.
  if (this != &other) *this = CellRow(other);
  return *this;
}

std::string_view CellRow::at(size_t i) const {
  if (i >= size()) throw std::out_of_range("CellRow::at");
  return (*this)[i];
}

std::vector<std::string> CellRow::ToStrings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::string_view c : *this) out.emplace_back(c);
  return out;
}

bool CellRow::operator==(const CellRow& other) const {
  size_t n = blockSize();
  // The block holds the count and the offsets, so equal bytes mean equal cells. {"ab",""} and
  // {"a","b"} share the text ab but differ in their offsets, 2,2 against 1,2.
  return n == other.blockSize() && (n == 0 || std::memcmp(data_.get(), other.data_.get(), n) == 0);
}

bool CellRow::operator==(const std::vector<std::string>& cells) const {
  if (cells.size() != size()) return false;
  for (size_t i = 0; i < cells.size(); ++i) {
    if ((*this)[i] != cells[i]) return false;
  }
  return true;
}

void CellRowBuilder::EndCell() {
  // End offsets are 32-bit words, so a row whose total text passes that range throws instead of
  // storing a truncated offset.
  if (bytes_.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("row text above 4 GiB");
  }
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
}

CellRow CellRowBuilder::Finish() {
  CellRow row;
  // With no cells, data_ stays null, which size(), TextBytes() and operator== all treat as empty.
  if (!ends_.empty()) {
    size_t header = (ends_.size() + 1) * sizeof(uint32_t);
    row.data_ = std::make_unique_for_overwrite<char[]>(header + bytes_.size());
    auto count = static_cast<uint32_t>(ends_.size());
    std::memcpy(row.data_.get(), &count, sizeof count);
    std::memcpy(row.data_.get() + sizeof count, ends_.data(), ends_.size() * sizeof(uint32_t));
    std::memcpy(row.data_.get() + header, bytes_.data(), bytes_.size());
  }
  // Clearing keeps the buffers' capacity, so the next row reuses it.
  bytes_.clear();
  ends_.clear();
  return row;
}

void PrintTo(const CellRow& row, std::ostream* os) {
  *os << '{';
  bool first = true;
  for (std::string_view c : row) {
    *os << (first ? "" : ", ") << '"' << c << '"';
    first = false;
  }
  *os << '}';
}

}  // namespace talu
