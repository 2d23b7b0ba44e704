// Registration of the standard operation groups.
#include "framework/groups/groups.h"

#include "framework/groups/app.h"
#include "framework/groups/event_group.h"
#include "framework/groups/image.h"
#include "framework/groups/menu.h"
#include "framework/groups/path.h"
#include "framework/groups/resources.h"
#include "framework/groups/webview.h"
#include "framework/groups/window.h"

namespace fw::groups {

void register_standard_groups(AppState& app) {
  register_path_group(app);
  register_event_group(app);
  register_window_group(app);
  register_webview_group(app);
  register_app_group(app);
  register_resources_group(app);
  register_image_group(app);
  register_menu_group(app);
}

}  // namespace fw::groups
