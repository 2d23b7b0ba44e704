// The resources group ("resources") and the table of page resources that the
// image and menu groups make: a resource is named to the page by its id.
//
// Operations:
//   close {rid} -> null; releases the resource (an image, a menu or a menu
//                  item). An unknown id is an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "framework/groups/common.h"

namespace fw::groups {

struct Resource {
  virtual ~Resource() = default;
};

// Touched on the GTK thread only.
class ResourceTable {
 public:
  std::uint64_t add(std::shared_ptr<Resource> resource) {
    std::uint64_t rid = next_++;
    table_.emplace(rid, std::move(resource));
    return rid;
  }
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    auto it = table_.find(rid);
    return it == table_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  bool close(std::uint64_t rid) { return table_.erase(rid) > 0; }

 private:
  std::map<std::uint64_t, std::shared_ptr<Resource>> table_;
  std::uint64_t next_ = 1;
};

inline std::string resource_not_found(std::uint64_t rid) {
  return "resource id " + std::to_string(rid) + " not found";
}

void register_resources_group(AppState& app);

}  // namespace fw::groups
