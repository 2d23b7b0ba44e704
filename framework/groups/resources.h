// The resources group ("resources") and the table of page resources that the
// image and menu groups make: a resource is named to the page by its id.
//
// Operations:
//   close {rid} -> null; releases the resource (an image, a menu or a menu
//                  item). An unknown id is an error.
// An image lives until it is closed or its page's document goes away
// (another document committed in its web view, or the window closed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/groups/common.h"

namespace fw::groups {

struct Resource {
  virtual ~Resource() = default;
};

// Touched on the GTK thread only.
class ResourceTable : public std::enable_shared_from_this<ResourceTable> {
 public:
  // A resource that lives until it is closed.
  std::uint64_t add(std::shared_ptr<Resource> resource) {
    return put(std::move(resource), nullptr);
  }
  // A resource of the document now shown in `owner`'s web view: released
  // also when that web view commits another document or goes away, since
  // nothing there can name it any more. Needs the table held by a
  // shared_ptr (group_state) to hear of that.
  std::uint64_t add(std::shared_ptr<Resource> resource, const std::shared_ptr<WindowImpl>& owner);
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    auto it = table_.find(rid);
    return it == table_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second.resource);
  }
  bool close(std::uint64_t rid) { return table_.erase(rid) > 0; }
  // Releases the resources of `owner`'s document.
  void release_owned_by(const WindowImpl* owner);

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    const WindowImpl* owner;  // none: lives until closed
  };
  std::uint64_t put(std::shared_ptr<Resource> resource, const WindowImpl* owner) {
    std::uint64_t rid = next_++;
    table_.emplace(rid, Entry{std::move(resource), owner});
    return rid;
  }
  void watch(const std::shared_ptr<WindowImpl>& window);

  std::map<std::uint64_t, Entry> table_;
  std::vector<std::weak_ptr<WindowImpl>> watched_;
  std::uint64_t next_ = 1;
};

inline std::string resource_not_found(std::uint64_t rid) {
  return "resource id " + std::to_string(rid) + " not found";
}

void register_resources_group(AppState& app);

}  // namespace fw::groups
