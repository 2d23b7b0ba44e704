// The documents of a window's web view and their hooks (GTK thread).
#include "framework/document.h"

#include <algorithm>

namespace fw {
namespace {

DocumentId next_document_id() {
  static DocumentId next = 0;  // GTK thread only
  return ++next;
}

}  // namespace

bool valid_document_token(std::string_view token) {
  return token.size() == 32 && std::ranges::all_of(token, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<DocumentId> DocumentLifecycle::caller(WindowRecord& w, std::string_view token) {
  if (current_ && current_->token == token) return current_->id;
  for (const auto& d : kept_) {
    if (d.token == token) return d.id;
  }
  if (was_gone(token)) return std::nullopt;
  // The page API has not reported this document's start yet: it is the one
  // shown.
  shown(w, token);
  return current();
}

void DocumentLifecycle::shown(WindowRecord& w, std::string_view token) {
  if (current_ && current_->token == token) return;
  if (was_gone(token)) return;
  auto kept = std::ranges::find(kept_, token, &Document::token);
  if (kept != kept_.end()) {
    Document back = std::move(*kept);
    kept_.erase(kept);
    if (current_) committed(w);
    back.keep = true;
    current_ = std::move(back);
    restored(w, current_->id);
    return;
  }
  // A new document, and the web view has reported no committed load since
  // the last document called or reported (the commit is still on its way):
  // the last document has left all the same.
  if (current_) committed(w);
  current_ = Document{next_document_id(), std::string(token), true};
}

void DocumentLifecycle::hidden(WindowRecord& w, std::string_view token, bool kept) {
  if (current_ && current_->token == token) {
    current_->keep = kept;
    return;
  }
  // The commit of the next document may have come first (a page in another
  // web process).
  auto it = std::ranges::find(kept_, token, &Document::token);
  if (it == kept_.end() || kept) return;
  Document d = std::move(*it);
  kept_.erase(it);
  gone(w, d);
}

void DocumentLifecycle::committed(WindowRecord& w) {
  leave(w);
  auto hooks = hooks_;
  for (auto& h : hooks) {
    if (h.committed) h.committed(w);
  }
}

void DocumentLifecycle::all_gone(WindowRecord& w) {
  std::vector<Document> all(std::make_move_iterator(kept_.begin()),
                            std::make_move_iterator(kept_.end()));
  kept_.clear();
  if (current_) all.push_back(std::move(*current_));
  current_.reset();
  for (const auto& d : all) gone(w, d);
}

void DocumentLifecycle::leave(WindowRecord& w) {
  if (!current_) return;
  Document left = std::move(*current_);
  current_.reset();
  if (!left.keep) return gone(w, left);
  kept_.push_back(std::move(left));
  while (kept_.size() > kMaxKept) {
    Document oldest = std::move(kept_.front());
    kept_.pop_front();
    gone(w, oldest);
  }
}

void DocumentLifecycle::gone(WindowRecord& w, const Document& d) {
  gone_tokens_.push_back(d.token);
  if (gone_tokens_.size() > kMaxGoneTokens) gone_tokens_.pop_front();
  auto hooks = hooks_;
  for (auto& h : hooks) {
    if (h.gone) h.gone(w, d.id);
  }
}

void DocumentLifecycle::restored(WindowRecord& w, DocumentId id) {
  auto hooks = hooks_;
  for (auto& h : hooks) {
    if (h.restored) h.restored(w, id);
  }
}

bool DocumentLifecycle::was_gone(std::string_view token) const {
  return std::ranges::find(gone_tokens_, token) != gone_tokens_.end();
}

}  // namespace fw
