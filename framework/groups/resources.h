// The resources group ("resources") and the table of page resources that the
// image and menu groups make: a resource is named to the page by its id.
//
// Operations:
//   close {rid} -> null; releases the resource (an image, a menu or a menu
//                  item) and the ones made along with it (the items made
//                  inline with a menu). An unknown id is an error, and so is
//                  the id of a resource that another document made.
// A resource that a page makes belongs to the page's document
// (framework/document.h): only that document may use or close it, and it is
// released when the document is gone (another document shown and not kept
// by the back-forward cache, the page reloaded, its web process ended or its
// window closed).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/document.h"

namespace fw {
struct AppState;
}

namespace fw::groups {

struct Resource {
  virtual ~Resource() = default;
};

// Touched on the GTK thread only.
class ResourceTable {
 public:
  // A resource of the document `owner`; 0: the application's own, which
  // lives until it is closed and which every caller may use.
  std::uint64_t add(std::shared_ptr<Resource> resource, DocumentId owner = 0) {
    std::uint64_t rid = next_++;
    table_.emplace(rid, Entry{std::move(resource), owner, {}});
    return rid;
  }
  // The resource `rid` of the type T, when `caller` may use it.
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid, DocumentId caller = 0) const {
    auto it = table_.find(rid);
    if (it == table_.end() || !usable(it->second, caller)) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second.resource);
  }
  // Closing `rid` also closes `along` (made with it, by the same document).
  void tie(std::uint64_t rid, std::uint64_t along);
  // Releases `rid` and what is tied to it, when `caller` may use it.
  bool close(std::uint64_t rid, DocumentId caller = 0);
  // Releases the resources of the document `owner`.
  void release_owned_by(DocumentId owner);
  std::size_t size() const { return table_.size(); }

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    DocumentId owner;
    std::vector<std::uint64_t> along;
  };
  static bool usable(const Entry& e, DocumentId caller) {
    return e.owner == 0 || e.owner == caller;
  }

  std::map<std::uint64_t, Entry> table_;
  std::uint64_t next_ = 1;
};

inline std::string resource_not_found(std::uint64_t rid) {
  return fmt::format("resource id {} not found", rid);
}

void register_resources_group(AppState& app);

}  // namespace fw::groups
