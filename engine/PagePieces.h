// TPagePieces: the report HTML of one run while the run builds it, kept as
// pieces in page order until it is written out once.
//
// The body lines of the records are rendered during the record loop and only
// later arranged between group headers and footers; a group header is made
// after the lines it stands before. Instead of inserting text into a growing
// string, every piece is stored once and the page order is a list of
// references: a place can be reserved in it and filled later. Writing the page
// copies each piece once into the caller's string, in page order.
//
// Contract:
// - Pieces live in large blocks mapped directly from the system, so a block
//   goes back to it the moment the last of its pieces has been written, and a
//   page never costs more than its own size plus one block while it is copied.
// - Bytes() is the size of the page as it stands: every stored piece, placed
//   or not yet placed, counts.
// - A piece that holds kMarkByte may hold marks for what is known only once
//   the whole page is made (how many pages it has): WriteTo hands such pieces
//   to its filler, which writes them with the marks filled in.
// - One object per run, used by one thread. A piece is at most 2 GiB - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr char kMarkByte = '\x01';

class TPagePieces {
 public:
  TPagePieces() = default;
  ~TPagePieces();
  TPagePieces(const TPagePieces&) = delete;
  TPagePieces& operator=(const TPagePieces&) = delete;

  // Stores the parts, joined, as one piece outside the page order; gives its
  // number for Place. Numbers count from 0 in storing order.
  size_t Store(std::initializer_list<std::string_view> parts);
  // Puts a stored piece at the end of the page order.
  void Place(size_t piece);
  // Store and Place in one.
  void Append(std::initializer_list<std::string_view> parts) { Place(Store(parts)); }
  // An empty place at the end of the page order, filled later by Fill.
  [[nodiscard]] size_t Reserve();
  void Fill(size_t place, std::string_view text);

  [[nodiscard]] size_t Bytes() const { return bytes_; }
  // The text of a stored piece ("" for an empty place); valid until WriteTo
  // or Clear.
  [[nodiscard]] std::string_view Text(size_t piece) const;
  // Appends the page to out (reserving room for it first) and empties the
  // store, returning each block to the system once it has been written.
  // Pieces with kMarkByte go through filler, which appends them to out.
  using TFiller = std::function<void(std::string& out, std::string_view piece)>;
  void WriteTo(std::string& out, const TFiller& filler = {});
  void Clear();

 private:
  struct TBlock {
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t live = 0;  // pieces in the block not yet written
  };
  struct TPiece {
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t length = 0;  // the top bit: the piece holds kMarkByte
  };
  static constexpr uint32_t kNoBlock = UINT32_MAX;
  static constexpr uint32_t kMarked = uint32_t{1} << 31;

  TPiece StoreParts(std::initializer_list<std::string_view> parts);
  void Release(TBlock& block);

  std::vector<TBlock> blocks_;
  std::vector<TPiece> pieces_;
  std::vector<uint32_t> order_;  // piece numbers in page order
  size_t bytes_ = 0;
};

}  // namespace orv
