// TDesignerHistory: the designer's undo and redo over the session's working
// copy. Every request that changes the working copy keeps the version before
// it; Undo writes the last kept version back as the working copy and keeps the
// replaced one for Redo, Redo does the reverse. The last kLimit versions are
// kept, the oldest is dropped; a new change after an undo drops every redo
// step; Save, Save As and clearing the working copy start a new history
// (Reset).
//
// On disk, in the session folder:
//   history/            mode 0700
//     index             mode 0600, the two stacks; always replaced whole
//                       (WriteFileAtomically), so a reader sees the old or
//                       the new index, never a mixture
//     index.lock        mode 0600, flock side file (TFileLock) that serialises
//                       the changes of concurrent requests of one session
//     v<serial>.xml     mode 0600, one kept version each, byte for byte
// The index text:
//   orvandel-history 1
//   next <serial the next kept version gets>
//   undo <serial> <size> <hash>   one line each, oldest first, last = next undo
//   redo <serial> <size> <hash>   one line each, last = next redo
// Undo and redo together never hold more than kLimit versions. The hash (64
// bits, hexadecimal) and the size let a step refuse a damaged version file.
// File names are made from the serials only, never from a request.
//
// Contract:
// - One object per request, used by its thread only; the files are shared by
//   the session's requests and every change holds the lock, so two requests
//   at once never leave a damaged index (the later one wins).
// - Bad state never fails a request and never touches the working copy: an
//   unreadable or malformed index, or a kept version that is missing or does
//   not match its size and hash, resets the history (WasReset) and the step
//   is refused. Versions the index does not name are removed whenever it is
//   written.
// - Only a failed write of the working copy or of the history reports an
//   error (Status(): code kErrSave, the system's message as detail); the
//   working copy is then the one before the step (undo and redo restore it
//   when their index cannot be written), and the history is unchanged.
// - The history's files are replaced whole but not flushed to disk (they are
//   written on every change): a crash can lose the history, found damaged
//   and reset, never the working copy, which every write replaces whole and
//   flushes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"

namespace orv {

// What the page says when the history was found damaged (code 904).
inline constexpr std::string_view kMsgHistoryReset =
    "the undo history was damaged and has been started anew: the earlier steps are gone";

class TDesignerHistory {
 public:
  static constexpr int kLimit = 50;

  // sessionFolder ends in "/"; the working copy is sessionFolder +
  // "TempReport.xml", the history lives in sessionFolder + "history/".
  explicit TDesignerHistory(std::string sessionFolder);

  // Keeps `previous` (the working copy's text before this request) as the
  // next undo step and drops every redo step, before the request writes
  // `next` as the working copy. Keeps nothing, and leaves the redo steps,
  // when the two texts are the same or `previous` is empty (there was no
  // working copy: a new one starts a new history); a version equal to the
  // last kept one is not kept twice. False when nothing was kept.
  bool KeepBefore(std::string_view previous, std::string_view next);

  // Undo: the working copy goes onto the redo stack and the last kept version
  // becomes the working copy. Redo: the reverse. True when the working copy
  // was replaced; false when there is no step (or no working copy), when the
  // history was found damaged (and reset), or with Status() on a failed write.
  [[nodiscard]] bool Undo();
  [[nodiscard]] bool Redo();

  // Forgets every kept version: a new history starts.
  void Reset();

  // Whether Undo and Redo have a step, for the toolbar. They read the small
  // index only; a damaged index reads as no step.
  [[nodiscard]] bool CanUndo() const;
  [[nodiscard]] bool CanRedo() const;

  [[nodiscard]] const TStatus& Status() const { return error_; }
  // Whether the last KeepBefore, Undo or Redo found the history damaged
  // (changed or removed outside the designer) and started a new one: the
  // page tells the user, whose earlier steps are gone.
  [[nodiscard]] bool WasReset() const { return reset_; }
  [[nodiscard]] const std::string& Folder() const { return folder_; }

 private:
  struct TEntry {
    std::uint64_t serial = 0;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
  };
  struct TIndex {
    std::uint64_t next = 1;
    std::vector<TEntry> undo, redo;  // the last of each is its top
  };

  // The index as stored; an empty index when there is none. False when it
  // cannot be read or is malformed.
  [[nodiscard]] bool LoadIndex(TIndex& index) const;
  // Writes the index, then removes the versions it does not name.
  [[nodiscard]] int SaveIndex(const TIndex& index);
  // Undo (or redo): the top of its stack becomes the working copy, the
  // working copy goes onto the other stack.
  [[nodiscard]] bool Step(bool undo);
  // Reads a kept version; false when it is missing or does not match its entry.
  [[nodiscard]] bool ReadVersion(const TEntry& entry, std::string& text) const;
  // Whether `text` (described by `entry`) is the top undo step already.
  [[nodiscard]] bool IsLastKept(const TIndex& index, const TEntry& entry,
                                std::string_view text) const;
  [[nodiscard]] std::string VersionPath(std::uint64_t serial) const;
  [[nodiscard]] bool MakeFolder() const;
  // Removes the index and every version (the lock file stays: a waiting
  // request holds it open).
  void Clear();
  void Fail(int error);

  std::string folder_;       // ends in "/"
  std::string workingCopy_;  // the working copy's path
  TStatus error_;
  bool reset_ = false;
};

}  // namespace orv
