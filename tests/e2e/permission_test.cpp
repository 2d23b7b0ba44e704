// Whole-program tests of the main window's permission requests: location and
// camera/microphone are granted while the page shown is on the start
// address's host, everything else is refused.
#include <string>

#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/pages.h"

namespace e2e {
namespace {

// Asks for notifications and the location, and reports how each went; then
// moves on to `next` when given. (Camera and microphone requests never reach
// the handler here: with no capture device WebKit refuses them first.)
std::string asking_page(std::string_view label, std::string_view next) {
  std::string script = R"js(
(async function () {
  var seen = {label: )js";
  script += js_string(label);
  script += R"js(};
  try { seen.notifications = await Notification.requestPermission(); } catch (e) { seen.notifications = 'error ' + e; }
  seen.location = await new Promise(function (resolve) {
    navigator.geolocation.getCurrentPosition(function () { resolve('position'); },
                                             function (e) { resolve(e.code === 1 ? 'denied' : 'not denied'); },
                                             {timeout: 2000});
  });
  await window.__e2eReport(seen);
  var next = )js";
  script += js_string(next);
  script += R"js(;
  if (next) location.replace(next);
})();)js";
  return script_page(script);
}

using PermissionTest = ShellTest;

TEST_F(PermissionTest, GrantedOnTheStartHostOnly) {
  svc().set_page("/app/quillet", asking_page("own", "https://a.b.kavro.io/elsewhere"));
  svc().set_page("/elsewhere", asking_page("other", ""));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}));
  auto own = svc().wait_report(label_is("own"), 60s);
  ASSERT_TRUE(own) << own.error() << "\n" << shell.describe();
  EXPECT_EQ((*own)["notifications"], "denied");
  EXPECT_NE((*own)["location"], "denied");
  auto other = svc().wait_report(label_is("other"), 60s);
  ASSERT_TRUE(other) << other.error() << "\n" << shell.describe();
  EXPECT_EQ((*other)["notifications"], "denied");
  EXPECT_EQ((*other)["location"], "denied");
}

}  // namespace
}  // namespace e2e
