#include "history/history.h"

#include "scene/equality.h"

namespace kvx {

void History::clear(const Document& doc) {
  undo.clear();
  redo.clear();
  current = clone_document(doc);
}

void History::commit(const Document& doc) {
  undo.push_back(std::move(current));
  current = clone_document(doc);
  // The limit is applied here only, one snapshot at a time.
  if (undo.size() > limit) undo.erase(undo.begin());
  redo.clear();
}

void History::undo_step(Document& doc) {
  if (!document_eq(doc, current)) {
    redo.push_back(std::move(doc));
    doc = clone_document(current);
    return;
  }
  if (undo.empty()) return;
  redo.push_back(std::move(current));
  current = std::move(undo.back());
  undo.pop_back();
  doc = clone_document(current);
}

void History::redo_step(Document& doc) {
  if (redo.empty()) return;
  // Redo does not apply the limit: undo may hold one more than `limit` here.
  undo.push_back(std::move(current));
  current = std::move(redo.back());
  redo.pop_back();
  doc = clone_document(current);
}

}  // namespace kvx
