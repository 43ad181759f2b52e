#pragma once
// Undo and redo over whole document snapshots. `current` is the committed state;
// the live document differs from it only while an edit is not yet committed.
#include <cstddef>
#include <vector>

#include "scene/types.h"

namespace kvx {

constexpr size_t UNDO_LIMIT = 256;

struct History {
  std::vector<Document> undo;  // oldest first
  std::vector<Document> redo;  // the last is the next to redo
  Document current;
  size_t limit = UNDO_LIMIT;

  // No steps; current becomes a copy of the document.
  void clear(const Document& doc);
  // Records the document (already found to differ from current) as one step.
  void commit(const Document& doc);
  // Steps back; an uncommitted edit is dropped first (and can be redone).
  void undo_step(Document& doc);
  // Steps forward; an uncommitted edit is discarded.
  void redo_step(Document& doc);
};

}  // namespace kvx
