// TPagePieces: the report HTML of one run while the run builds it, kept as
// pieces in page order until they are written out, and TPageSink, where a
// run's page goes as it is made.
//
// The body lines of the records are rendered during the record loop and only
// later arranged between group headers and footers; a group header is made
// after the lines it stands before. Instead of inserting text into a growing
// string, every piece is stored once and the page order is a list of
// references: a place can be reserved in it and filled later. Writing copies
// each piece once to the caller, in page order: all at the end (WriteTo), or
// as the page grows, each time the part of it that is final (WriteReady).
//
// Contract:
// - Pieces live in large blocks mapped directly from the system, so a block
//   goes back to it the moment the last of its pieces has been written (but
//   one, kept for the next block), and the page never costs more than what
//   is not yet written plus two blocks.
// - Bytes() is the size of what is held: every stored piece not yet written,
//   placed or not yet placed.
// - A piece that holds kMarkByte may hold marks for what is known only once
//   the whole page is made (how many pages it has): WriteTo hands such
//   pieces to its filler; WriteReady stops before them, as before a place
//   not yet filled.
// - Piece numbers count from 0 in storing order for the object's life; a
//   number stays valid until its piece is written or dropped.
// - One object per run, used by one thread. A piece is at most 2 GiB - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr char kMarkByte = '\x01';

// Where a run's page goes while it is made (a page sent to the browser as
// it grows): first the run's stylesheet, once, then the report HTML in page
// order, in parts. A part is written only when nothing before it can change.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  // Before the first part of the HTML; pages is the page count when the
  // page was held to the run's end, 0 while the run goes on. False: the run
  // stops (error 818).
  virtual bool Begin(std::string_view stylesheet, int pages) = 0;
  // The next part of the HTML. False when it cannot be taken (the reader
  // went away): the run stops (error 818).
  virtual bool Write(std::string_view html) = 0;
};

class TPagePieces {
 public:
  TPagePieces() = default;
  ~TPagePieces();
  TPagePieces(const TPagePieces&) = delete;
  TPagePieces& operator=(const TPagePieces&) = delete;

  // Stores the parts, joined, as one piece outside the page order; gives its
  // number for Place.
  size_t Store(std::initializer_list<std::string_view> parts);
  // Puts a stored piece at the end of the page order.
  void Place(size_t piece);
  // Store and Place in one.
  void Append(std::initializer_list<std::string_view> parts) { Place(Store(parts)); }
  // An empty place at the end of the page order, filled later by Fill.
  [[nodiscard]] size_t Reserve();
  void Fill(size_t place, std::string_view text);
  // A stored piece that will never be placed: its room is given back.
  void Drop(size_t piece);

  [[nodiscard]] size_t Bytes() const { return bytes_; }
  // The text of a stored piece ("" for a place not filled, a piece written or
  // dropped); valid until the next call that writes.
  [[nodiscard]] std::string_view Text(size_t piece) const;
  // Appends the page to out (reserving room for it first) and empties the
  // store, returning each block to the system once it has been written.
  // Pieces with kMarkByte go through filler, which appends them to out.
  using TFiller = std::function<void(std::string& out, std::string_view piece)>;
  void WriteTo(std::string& out, const TFiller& filler = {});
  // The same to a sink, each piece as it stands (marked ones through filler
  // into a scratch text). False when the sink refuses a part.
  [[nodiscard]] bool WriteTo(TPageSink& sink, const TFiller& filler = {});
  // Writes the pieces of the page order up to the first place not yet
  // filled or piece with marks: the part of the page that is final. False
  // when the sink refuses a part.
  [[nodiscard]] bool WriteReady(TPageSink& sink);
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
  static constexpr uint32_t kOpen = UINT32_MAX;       // a place not yet filled
  static constexpr uint32_t kEmpty = UINT32_MAX - 1;  // filled with nothing
  static constexpr uint32_t kDone = UINT32_MAX - 2;   // written or dropped
  static constexpr uint32_t kMaxBlocks = UINT32_MAX - 3;
  static constexpr uint32_t kMarked = uint32_t{1} << 31;

  TPiece StoreParts(std::initializer_list<std::string_view> parts);
  [[nodiscard]] std::string_view TextOf(const TPiece& piece) const;
  // Marks the piece written: its block goes when nothing in it is left.
  void Retire(TPiece& piece);
  void Release(TBlock& block);
  // Forgets the written pieces at the front of the store.
  void Trim();

  std::vector<TBlock> blocks_;
  char* spare_ = nullptr;      // a block written and kept for the next, or none
  std::deque<TPiece> pieces_;  // piece number first_ onwards
  size_t first_ = 0;
  std::deque<size_t> order_;  // piece numbers in page order, not yet written
  size_t bytes_ = 0;
};

}  // namespace orv
