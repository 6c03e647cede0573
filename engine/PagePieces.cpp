/*
 * Collects a page's text in pieces that can be stored in one order and written in another. Text is
 * appended to large mapped blocks; pieces_ records where each piece lies and order_ the sequence
 * in which WriteTo joins them. Store gives a piece that needs Place to appear, while Reserve takes
 * a position at once and Fill supplies its text later. WriteTo consumes the content and leaves the
 * object empty.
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

// Resets the block, so the Clear after WriteTo passes over blocks already released.
void TPagePieces::Release(TBlock& block) {
  if (block.data) munmap(block.data, block.capacity);
  block.data = nullptr;
  block.size = block.capacity = 0;
}

TPagePieces::TPiece TPagePieces::StoreParts(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  // The mark shares the length field as a flag bit, so a real length has to stay below it.
  if (length >= kMarked) throw std::length_error("report piece too long");
  // Only the last block is tried, and a piece is never split; room left at the end of earlier
  // blocks stays unused.
  if (blocks_.empty() || blocks_.back().size + length > blocks_.back().capacity) {
    if (blocks_.size() >= kNoBlock) throw std::length_error("report page too long");
    // Mapped directly, so each block goes back to the system the moment it
    // is released, whatever the allocator's thresholds.
    const size_t capacity = std::max(kBlockSize, (length + kPageSize - 1) / kPageSize * kPageSize);
    void* data =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back({static_cast<char*>(data), 0, capacity, 0});
  }
  TBlock& block = blocks_.back();
  TPiece piece{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size),
               static_cast<uint32_t>(length)};
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    std::memcpy(block.data + block.size, part.data(), part.size());
    block.size += part.size();
    // Remembered here so that WriteTo passes only pieces holding the mark byte to the filler,
    // without searching the text again.
    if (std::memchr(part.data(), kMarkByte, part.size())) piece.length |= kMarked;
  }
  // Counts the pieces stored in this block; WriteTo counts them down again.
  ++block.live;
  bytes_ += length;
  return piece;
}

size_t TPagePieces::Store(std::initializer_list<std::string_view> parts) {
  if (pieces_.size() >= UINT32_MAX) throw std::length_error("report page has too many pieces");
  pieces_.push_back(StoreParts(parts));
  return pieces_.size() - 1;
}

void TPagePieces::Place(size_t piece) {
  if (piece < pieces_.size()) order_.push_back(static_cast<uint32_t>(piece));
}

size_t TPagePieces::Reserve() {
  if (pieces_.size() >= UINT32_MAX) throw std::length_error("report page has too many pieces");
  // Has no block yet, and its place in the order is fixed now, before later pieces are placed.
  pieces_.push_back({kNoBlock, 0, 0});
  order_.push_back(static_cast<uint32_t>(pieces_.size() - 1));
  return pieces_.size() - 1;
}

void TPagePieces::Fill(size_t place, std::string_view text) {
  // A place is filled once: afterwards it has a block and further calls do nothing. Empty text
  // leaves it open.
  if (place >= pieces_.size() || pieces_[place].block != kNoBlock || text.empty()) return;
  pieces_[place] = StoreParts({text});
}

std::string_view TPagePieces::Text(size_t piece) const {
  if (piece >= pieces_.size() || pieces_[piece].block == kNoBlock) return {};
  const TPiece& stored = pieces_[piece];
  const TBlock& block = blocks_[stored.block];
  if (!block.data) return {};
  return {block.data + stored.offset, stored.length & ~kMarked};
}

void TPagePieces::WriteTo(std::string& out, const TFiller& filler) {
  // An estimate: stored pieces that are not placed add to it, and a filler may write more or less
  // than its piece.
  out.reserve(out.size() + bytes_);
  for (const uint32_t number : order_) {
    const TPiece& piece = pieces_[number];
    // A reserved place that was never filled writes nothing.
    if (piece.block == kNoBlock) continue;
    TBlock& block = blocks_[piece.block];
    const std::string_view text(block.data + piece.offset, piece.length & ~kMarked);
    if ((piece.length & kMarked) && filler)
      filler(out, text);
    else
      out += text;
    // Gives each block back as soon as its last piece is out, so the blocks shrink while the
    // output grows. Blocks with unplaced pieces wait for Clear.
    if (--block.live == 0) Release(block);
  }
  Clear();
}

void TPagePieces::Clear() {
  for (TBlock& block : blocks_) Release(block);
  blocks_.clear();
  pieces_.clear();
  // clear alone would keep the capacity; shrinking asks for the memory of a large page back.
  pieces_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  bytes_ = 0;
}

}  // namespace orv
