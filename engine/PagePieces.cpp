/*
 * Keeps text in mapped memory blocks and hands it out in an order of its own. StoreParts copies
 * bytes into the last block and returns block, offset and length; pieces_ keeps these under
 * running numbers, and order_ lists the numbers to write. Both forms of WriteTo and WriteReady
 * walk order_ and retire each piece they have written. The live count of a block and bytes_ go up
 * in StoreParts and down in Retire, and a count of 0 frees the block's room.
 */
#include "engine/PagePieces.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orv {
namespace {

constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kPageSize = 4096;

}  // namespace

TPagePieces::~TPagePieces() { Clear(); }

void TPagePieces::Release(TBlock& block) {
  if (block.data) {
    // One block of the usual size is kept for the next: a page written as
    // it grows then takes no new memory from the system (nor its faults).
    if (spare_ == nullptr && block.capacity == kBlockSize)
      spare_ = block.data;
    else
      munmap(block.data, block.capacity);
  }
  // The entry stays in blocks_, because pieces name their block by index and erasing one would
  // shift the others.
  block.data = nullptr;
  block.size = block.capacity = 0;
}

TPagePieces::TPiece TPagePieces::StoreParts(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  if (length >= kMarked) throw std::length_error("report piece too long");
  // A piece never spans two blocks, so TextOf can give it as one view.
  if (blocks_.empty() || blocks_.back().size + length > blocks_.back().capacity) {
    if (blocks_.size() >= kMaxBlocks) throw std::length_error("report page too long");
    // The block given up goes at once when all of it was written.
    if (!blocks_.empty() && blocks_.back().live == 0) Release(blocks_.back());
    // Mapped directly, so each block goes back to the system the moment it
    // is released, whatever the allocator's thresholds.
    const size_t capacity = std::max(kBlockSize, (length + kPageSize - 1) / kPageSize * kPageSize);
    // A longer piece gets whole pages: 1,050,000 bytes take 257 pages, 1,052,672 bytes.
    void* data = nullptr;
    if (capacity == kBlockSize && spare_ != nullptr) {
      data = spare_;
      spare_ = nullptr;
    } else {
      data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data == MAP_FAILED) throw std::bad_alloc();
    }
    blocks_.push_back({static_cast<char*>(data), 0, capacity, 0});
  }
  TBlock& block = blocks_.back();
  TPiece piece{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size),
               static_cast<uint32_t>(length)};
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    std::memcpy(block.data + block.size, part.data(), part.size());
    block.size += part.size();
    // The mark is a single byte, so testing part by part cannot miss one at a join.
    if (std::memchr(part.data(), kMarkByte, part.size())) piece.length |= kMarked;
  }
  ++block.live;
  bytes_ += length;
  return piece;
}

size_t TPagePieces::Store(std::initializer_list<std::string_view> parts) {
  pieces_.push_back(StoreParts(parts));
  return first_ + pieces_.size() - 1;
}

void TPagePieces::Place(size_t piece) {
  if (piece >= first_ && piece - first_ < pieces_.size()) order_.push_back(piece);
}

size_t TPagePieces::Reserve() {
  pieces_.push_back({kOpen, 0, 0});
  order_.push_back(first_ + pieces_.size() - 1);
  return first_ + pieces_.size() - 1;
}

// Works once for each place, since the block is no longer kOpen afterwards. Empty text becomes
// kEmpty, which WriteReady can pass.
void TPagePieces::Fill(size_t place, std::string_view text) {
  if (place < first_ || place - first_ >= pieces_.size()) return;
  TPiece& piece = pieces_[place - first_];
  if (piece.block != kOpen) return;
  if (text.empty())
    piece.block = kEmpty;
  else
    piece = StoreParts({text});
}

void TPagePieces::Drop(size_t piece) {
  if (piece < first_ || piece - first_ >= pieces_.size()) return;
  Retire(pieces_[piece - first_]);
  Trim();
}

std::string_view TPagePieces::TextOf(const TPiece& piece) const {
  // kOpen, kEmpty and kDone all lie above kMaxBlocks, so none of them can index blocks_.
  if (piece.block >= kMaxBlocks) return {};
  const TBlock& block = blocks_[piece.block];
  if (!block.data) return {};
  return {block.data + piece.offset, piece.length & ~kMarked};
}

std::string_view TPagePieces::Text(size_t piece) const {
  if (piece < first_ || piece - first_ >= pieces_.size()) return {};
  return TextOf(pieces_[piece - first_]);
}

// Views of the piece end here, as its bytes may be unmapped or overwritten; the writers therefore
// retire after using the text.
void TPagePieces::Retire(TPiece& piece) {
  if (piece.block < kMaxBlocks) {
    TBlock& block = blocks_[piece.block];
    bytes_ -= piece.length & ~kMarked;
    if (--block.live == 0) {
      // The block being filled stays and starts again; any other goes.
      if (piece.block + 1 == blocks_.size())
        block.size = 0;
      else
        Release(block);
    }
  }
  piece.block = kDone;
}

// An index is the number minus first_, so only the front can go: with pieces 5 to 8 held and 5, 6
// and 8 done, first_ becomes 7.
void TPagePieces::Trim() {
  while (!pieces_.empty() && pieces_.front().block == kDone) {
    pieces_.pop_front();
    ++first_;
  }
}

void TPagePieces::WriteTo(std::string& out, const TFiller& filler) {
  out.reserve(out.size() + bytes_);
  for (const size_t number : order_) {
    TPiece& piece = pieces_[number - first_];
    const std::string_view text = TextOf(piece);
    if ((piece.length & kMarked) && filler)
      filler(out, text);
    else
      out += text;
    Retire(piece);
  }
  Clear();
}

bool TPagePieces::WriteTo(TPageSink& sink, const TFiller& filler) {
  std::string filled;
  bool ok = true;
  for (const size_t number : order_) {
    TPiece& piece = pieces_[number - first_];
    const std::string_view text = TextOf(piece);
    if ((piece.length & kMarked) && filler) {
      filled.clear();
      filler(filled, text);
      ok = sink.Write(filled);
    } else if (!text.empty()) {
      ok = sink.Write(text);
    }
    Retire(piece);
    if (!ok) break;
  }
  Clear();
  return ok;
}

bool TPagePieces::WriteReady(TPageSink& sink) {
  bool ok = true;
  while (ok && !order_.empty()) {
    TPiece& piece = pieces_[order_.front() - first_];
    // The piece stays at the front of order_, so the next call starts with it.
    if (piece.block == kOpen || (piece.length & kMarked)) break;
    const std::string_view text = TextOf(piece);
    if (!text.empty()) ok = sink.Write(text);
    Retire(piece);
    order_.pop_front();
  }
  Trim();
  return ok;
}

void TPagePieces::Clear() {
  for (TBlock& block : blocks_) Release(block);
  blocks_.clear();
  // Comes after the loop, since Release may have just put a block here.
  if (spare_ != nullptr) munmap(spare_, kBlockSize);
  spare_ = nullptr;
  // Old numbers now lie below first_, so they cannot reach newer pieces.
  first_ += pieces_.size();
  pieces_.clear();
  pieces_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  bytes_ = 0;
}

}  // namespace orv
