// The documents of a window's web view: which one is shown, which ones the
// back-forward cache keeps, and the hooks that hear when the shown one
// leaves, when one is gone for good and when a kept one comes back.
//
// A document is known by the token that its page API made when it started
// (a random text that lives only in the page API's closure and in calls to
// the native side). The page API sends it with every call and tells the
// native side when its document starts, when its page is hidden (kept by the
// back-forward cache or not) and when it is shown again from that cache.
// Whatever a page makes (listeners, images, menus) belongs to the document
// that made it: it is released when that document is gone, and kept while
// the back-forward cache keeps the document.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class WindowRecord;

// Names one document of one web view, unique in the process; 0: none.
using DocumentId = std::uint64_t;

struct DocumentHooks {
  // The web view committed a load: the document shown until then left it
  // (it may be kept by the back-forward cache).
  std::function<void(WindowRecord&)> committed;
  // The document is gone for good: what it made goes with it.
  std::function<void(WindowRecord&, DocumentId)> gone;
  // A document that the back-forward cache kept is shown again.
  std::function<void(WindowRecord&, DocumentId)> restored;
};

// A page API's document token: 32 lower-case hexadecimal digits.
bool valid_document_token(std::string_view token);

// Touched on the GTK thread only.
class DocumentLifecycle {
 public:
  // How many documents that left are kept for the back-forward cache at
  // most; WebKit's own cache holds fewer pages than this for a process.
  static constexpr std::size_t kMaxKept = 4;
  // How many tokens of gone documents are remembered, so that a late call
  // of one of them cannot pass for a new document.
  static constexpr std::size_t kMaxGoneTokens = 16;

  void add_hooks(DocumentHooks hooks) { hooks_.push_back(std::move(hooks)); }

  // The document shown now, or 0 while no document has called or reported
  // to the native side since the last commit.
  DocumentId current() const { return current_ ? current_->id : 0; }
  // The token of the shown document `id`, or nothing when `id` is not the
  // one shown.
  const std::string* shown_token(DocumentId id) const {
    return current_ && current_->id == id ? &current_->token : nullptr;
  }

  // A call from the document whose page API holds `token`: that document,
  // which is the one shown when it was not known before; nothing when it is
  // gone.
  std::optional<DocumentId> caller(WindowRecord& w, std::string_view token);
  // The document with `token` says it is the one shown: it started, or the
  // back-forward cache gave it back.
  void shown(WindowRecord& w, std::string_view token);
  // The document with `token` is being hidden; `kept`: the back-forward
  // cache keeps it.
  void hidden(WindowRecord& w, std::string_view token, bool kept);
  // The web view committed a load.
  void committed(WindowRecord& w);
  // Every document of the web view is gone (its web process ended, or its
  // window closed).
  void all_gone(WindowRecord& w);

 private:
  struct Document {
    DocumentId id = 0;
    std::string token;
    bool keep = true;  // kept by the back-forward cache once it leaves
  };
  // The shown document leaves the web view.
  void leave(WindowRecord& w);
  void gone(WindowRecord& w, const Document& d);
  void restored(WindowRecord& w, DocumentId id);
  bool was_gone(std::string_view token) const;

  std::optional<Document> current_;
  std::deque<Document> kept_;  // oldest first
  std::deque<std::string> gone_tokens_;
  std::vector<DocumentHooks> hooks_;
};

}  // namespace fw
