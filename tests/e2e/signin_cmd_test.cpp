// Whole-program tests of the shell's side of the shared sign-in: the five
// sign-in commands called from pages against gnome-keyring and the fake
// service, the start-up hand-off and its fallbacks, and the signed-out
// watcher reacting to another process's sign-out.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/dir.h"
#include "shared-signin/src/lock.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/store.h"
#include "shared-signin/src/vault.h"
#include "src/signin/service.h"
#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/inspector.h"
#include "tests/e2e/harness/pages.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using shared_signin::SharedRecord;

constexpr std::string_view kPanel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
const std::string kJson = "application/json";
const std::string kOldToken = "Old-refresh-token-0123";
const std::string kTicket = "TICKET-0123456789";

// A page that reports `label` (with its cookies and its stored item) and offers
// window.__call(tag, name, args): the call's outcome is reported under `tag`
// as {ok: value} or {err: text}.
std::string calling_page(std::string_view label) {
  return page_with_call(label, R"js(href: location.href, panel_url: window.__KV_PANEL_URL,
  cookie: document.cookie, stored: localStorage.getItem('kv'))js");
}

// The same page, served with a cookie that no script can see, so that the
// requests show whether the service still recognises the web view.
Reply calling_reply(std::string_view label) {
  return Reply::html(calling_page(label))
      .with_header("Set-Cookie", "kvh=1; Path=/; Secure; HttpOnly; Max-Age=3600");
}

std::optional<SharedRecord> stored_record() {
  auto record = shared_signin::load_record(kavro::shared_store());
  return record ? *record : std::nullopt;
}

void store_record(const std::string& user, const std::string& token) {
  auto record = SharedRecord::make(user, token);
  ASSERT_TRUE(record);
  ASSERT_TRUE(shared_signin::vault_store(kavro::vault_ids(), record->to_json()));
}

// The sign-in log lines of a process, without their prefix.
std::vector<std::string> signin_lines(const ShellProcess& shell) {
  std::vector<std::string> lines;
  std::istringstream in(shell.stderr_text());
  const std::string prefix = "[kavro-signin] ";
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

int count_line(const ShellProcess& shell, const std::string& line) {
  int n = 0;
  for (const auto& l : signin_lines(shell)) n += l == line;
  return n;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

const std::string kElsewhere =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
const std::string kClears = "forget: this app clears its cookies now";

// Every test gets its own sign-in directory (handed to the shell as
// KAVRO_SIGNIN_DIR) and an empty secret-store entry.
class SigninShellTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (IsSkipped()) return;
    static int next = 0;
    dir_ = scratch_dir() / ("signin-cmd-" + std::to_string(next++));
    // This process's own library calls use the same directory.
    setenv("KAVRO_SIGNIN_DIR", dir_.c_str(), 1);
    (void)shared_signin::vault_delete(kavro::vault_ids());
  }
  void TearDown() override {
    if (!IsSkipped()) {
      (void)shared_signin::vault_delete(kavro::vault_ids());
      unsetenv("KAVRO_SIGNIN_DIR");
    }
    ShellTest::TearDown();
  }

  ShellOptions options() {
    ShellOptions o;
    o.set_env("KAVRO_SIGNIN_DIR", dir_);
    inspector_.enable(o);
    return o;
  }

  // Calls `name` with `args_js` from the page whose address contains `page`
  // and waits for its outcome.
  nlohmann::json call(const std::string& page, const std::string& name,
                      const std::string& args_js = "{}") {
    return call_from_page(inspector_, page, "call-" + std::to_string(next_tag_++), name, args_js);
  }

  // Every sign-in command called from the page at `page` answers "no".
  void expect_all_refused(const std::string& page) {
    EXPECT_EQ(call(page, "kavro_signin_state"), err("no"));
    EXPECT_EQ(call(page, "kavro_signin_mint", "{access: 'a'}"), err("no"));
    EXPECT_EQ(call(page, "kavro_signin_share", "{ticket: 't'}"), err("no"));
    EXPECT_EQ(call(page, "kavro_signin_forget_here"), err("no"));
  }

  // Gives the page at `page` website data of two more kinds: a cookie set by
  // script and an item in its local storage (the service's page reply has
  // set an HttpOnly cookie already).
  void plant_data(const std::string& page) {
    auto set = inspector_.eval_in_page(
        page, "document.cookie = 'kv=1; max-age=3600; path=/'; localStorage.setItem('kv', '1')");
    ASSERT_TRUE(set) << set.error();
  }

  // The page reported in `loaded` was requested and shown without any of
  // the data that plant_data and the service's cookie left.
  void expect_cleared(const nlohmann::json& loaded, const std::string& path) {
    EXPECT_EQ(loaded["cookie"], "") << "the cookies were not cleared before the page loaded";
    EXPECT_EQ(loaded["stored"], nullptr) << "the local storage was not cleared";
    auto request = svc().wait_request(
        [&](const Request& r) { return r.method == "GET" && r.path == path; }, 1s);
    ASSERT_TRUE(request) << request.error();
    EXPECT_FALSE(request->header("cookie")) << *request->header("cookie");
  }

  // Forget-here from the panel page answers `answer`, and the panel comes
  // back with this app's data cleared. The new panel answers late, so that
  // the calling page is still there to take the answer that follows the
  // navigation.
  void forget_here_resets(const std::string& panel, const nlohmann::json& answer) {
    svc().reset();
    svc().set_reply("GET", "/app/quillet", calling_reply("panel").with_delay(2s));
    EXPECT_EQ(call(panel, "kavro_signin_forget_here"), answer);
    auto reloaded = svc().wait_report(label_is("panel"), 30s);
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ((*reloaded)["href"], kPanel);
    expect_cleared(*reloaded, "/app/quillet");
  }

  void write_marker(std::int64_t value) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "signed-out-at") << value << "\n";
  }

  // Signs out the way another application does: the launcher's mode.
  void sign_out_elsewhere() {
    ShellOptions o;
    o.set_env("KAVRO_SIGNIN_DIR", dir_);
    E2E_ASSIGN_OR_FAIL(other, start_shell({"--kavro-signout"}, o));
    auto status = other.wait_exit(30s);
    ASSERT_TRUE(status && status->ok()) << other.describe();
  }

  fs::path dir_;
  Inspector inspector_{next_inspector_port()};
  int next_tag_ = 0;
};

// ---------------------------------------------------------------------------
// The commands.

using SigninCommandTest = SigninShellTest;

TEST_F(SigninCommandTest, MintAndShareWriteTheSharedRecordOrSayWhyNot) {
  svc().set_reply("GET", "/app/quillet", calling_reply("panel"));
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options()));
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
  const std::string panel = "app.kavro.io/app/quillet";

  EXPECT_EQ(call(panel, "kavro_signin_state"), ok({{"signed_in", false}}));

  const std::string good_ticket = R"({"ticket":")" + kTicket + "\"}";
  auto session = [](const std::string& refresh) {
    return R"({"user":{"id":"user-7"},"token":"t","refreshToken":")" + refresh + "\"}";
  };
  struct Case {
    std::string name;
    std::string command;
    std::string args_js;
    Reply ticket_reply;
    Reply session_reply;
    nlohmann::json answer;
    std::string log;
    std::optional<std::string> refresh_after;  // the stored refresh token afterwards
  };
  const std::string minted = "Minted-refresh-token-1";
  const std::string adopted = "Adopted-refresh-token-2";
  const Case cases[] = {
      {"blank access", "kavro_signin_mint", "{access: '   '}", Reply::text(200, good_ticket, kJson),
       Reply::text(200, session(minted), kJson), err("bad-token"), "mint: bad-token", std::nullopt},
      {"mint", "kavro_signin_mint", "{access: ' access-1'}", Reply::text(200, good_ticket, kJson),
       Reply::text(200, session(minted), kJson), ok(true), "mint: shared record written", minted},
      {"blank ticket", "kavro_signin_share", "{ticket: '\\t '}", Reply::text(500),
       Reply::text(200, session(adopted), kJson), err("bad-ticket"), "adopt: bad-ticket", minted},
      {"share", "kavro_signin_share", "{ticket: 'given-ticket-0123456'}", Reply::text(500),
       Reply::text(200, session(adopted), kJson), ok(true), "adopt: shared record written",
       adopted},
      {"ticket refused", "kavro_signin_mint", "{access: 'a'}", Reply::text(401, "{}", kJson),
       Reply::text(200, session(minted), kJson), err("refused"), "mint: refused", adopted},
      {"ticket fails", "kavro_signin_mint", "{access: 'a'}", Reply::text(500),
       Reply::text(200, session(minted), kJson), err("unavailable"), "mint: unavailable", adopted},
      {"session not JSON", "kavro_signin_share", "{ticket: 't'}", Reply::text(500),
       Reply::html("<p>hi</p>"), err("bad-reply"), "adopt: bad-reply", adopted},
      {"refresh token too short", "kavro_signin_mint", "{access: 'a'}",
       Reply::text(200, good_ticket, kJson), Reply::text(200, session("short-0123"), kJson),
       err("no-vault"), "mint: no-vault", adopted},
      {"no access at all", "kavro_signin_mint", "{}", Reply::text(500), Reply::text(500),
       err("invalid args `access` for command `kavro_signin_mint`: command kavro_signin_mint "
           "missing required key access"),
       "", adopted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc().reset();
    svc().set_page("/app/quillet", calling_page("panel"));
    svc().set_reply("POST", "/api/sso/ticket", c.ticket_reply);
    svc().set_reply("POST", "/api/sso/client-session", c.session_reply);
    const auto lines_before = signin_lines(shell).size();
    EXPECT_EQ(call(panel, c.command, c.args_js), c.answer);
    auto stored = stored_record();
    EXPECT_EQ(stored ? std::optional(stored->refresh_token()) : std::nullopt, c.refresh_after);
    if (stored) {
      EXPECT_EQ(stored->user_id(), "user-7");
    }
    const auto lines = signin_lines(shell);
    if (c.log.empty()) {
      EXPECT_EQ(lines.size(), lines_before) << joined(lines);
    } else {
      ASSERT_EQ(lines.size(), lines_before + 1) << joined(lines);
      EXPECT_EQ(lines.back(), c.log);
    }
    EXPECT_FALSE(fs::exists(dir_ / "device.lock")) << "the lock was not released";
    if (c.name == "mint") {
      auto ticket =
          svc().wait_request([](const Request& r) { return r.path == "/api/sso/ticket"; }, 1s);
      ASSERT_TRUE(ticket) << ticket.error();
      EXPECT_EQ(ticket->header("authorization"), "Bearer  access-1") << "the token was trimmed";
      auto exchange = svc().wait_request(
          [](const Request& r) { return r.path == "/api/sso/client-session"; }, 1s);
      ASSERT_TRUE(exchange) << exchange.error();
      EXPECT_EQ(exchange->body, R"({"ticket":")" + kTicket + "\"}");
      // The mint's two requests share one kept-alive connection.
      EXPECT_EQ(exchange->remote_port, ticket->remote_port);
    }
    if (c.name.starts_with("blank")) {
      for (const auto& r : svc().requests()) EXPECT_FALSE(r.path.starts_with("/api/")) << r.path;
    }
  }
  EXPECT_EQ(call(panel, "kavro_signin_state"), ok({{"signed_in", true}}));

  // Another holder of the device lock: busy after the wait, nothing sent.
  svc().reset();
  svc().set_page("/app/quillet", calling_page("panel"));
  {
    auto held = shared_signin::DeviceLock::acquire(dir_, 3s);
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(call(panel, "kavro_signin_mint", "{access: 'a'}"), err("busy"));
    EXPECT_EQ(call(panel, "kavro_signin_forget"), err("busy"));
  }
  EXPECT_EQ(signin_lines(shell).back(), "forget: busy");
  EXPECT_EQ(stored_record()->refresh_token(), adopted);
  for (const auto& r : svc().requests()) EXPECT_FALSE(r.path.starts_with("/api/")) << r.path;

  // Forget: the record goes and the marker rises; a second forget finds no
  // record and raises it again. Only forget-here takes its own sign-out as
  // seen, so after each plain forget the watcher treats the new marker as
  // any sign-out: it clears the window's data and loads the wall (the start
  // address, here the panel), once per marker. The wall answers late, so
  // that the calling page is still there to take the command's answer.
  std::int64_t marker = 0;
  auto forget = [&](const nlohmann::json& answer, const std::string& log) {
    plant_data(panel);
    svc().reset();
    svc().set_reply("GET", "/app/quillet", calling_reply("panel").with_delay(2s));
    const auto before = signin_lines(shell).size();
    EXPECT_EQ(call(panel, "kavro_signin_forget"), answer);
    EXPECT_GT(shared_signin::read_signed_out_at(dir_), marker);
    marker = shared_signin::read_signed_out_at(dir_);
    auto wall = svc().wait_report(label_is("panel"), 20s);
    ASSERT_TRUE(wall) << wall.error() << "\n" << shell.describe();
    EXPECT_EQ((*wall)["href"], kPanel);
    expect_cleared(*wall, "/app/quillet");
    // The forget's line and the watcher's, in either order.
    auto lines = signin_lines(shell);
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(before));
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> want{log, kElsewhere};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want) << shell.stderr_text();
  };
  forget(ok(true), "forget: record removed");
  auto logout =
      svc().wait_request([](const Request& r) { return r.path == "/api/auth/logout"; }, 1s);
  ASSERT_TRUE(logout) << logout.error();
  EXPECT_EQ(logout->body, R"({"everywhere":true,"refreshToken":")" + adopted + "\"}");
  EXPECT_FALSE(stored_record());
  forget(ok(false), "forget: no record");
  for (const auto& r : svc().requests()) EXPECT_NE(r.path, "/api/auth/logout") << "no record";
  EXPECT_EQ(call(panel, "kavro_signin_state"), ok({{"signed_in", false}}));
  // Each marker was acted on once.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(count_line(shell, kElsewhere), 2) << shell.stderr_text();
  EXPECT_TRUE(shell.running()) << shell.describe();
  // No token or ticket reaches the log.
  for (const std::string& secret :
       {std::string("access-1"), minted, adopted, std::string("given-ticket-0123456"), kTicket}) {
    EXPECT_EQ(shell.stderr_text().find(secret), std::string::npos) << secret;
  }
}

TEST_F(SigninCommandTest, ForgetHereSignsOutClearsTheWindowAndShowsThePanel) {
  store_record("user-1", kOldToken);
  svc().set_reply("GET", "/app/quillet", calling_reply("panel"));
  // No shared hand-off: the renewal fails and the panel opens.
  svc().set_reply("POST", "/api/auth/refresh", 500, "");
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options()));
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
  const std::string panel = "app.kavro.io/app/quillet";
  plant_data(panel);
  ASSERT_NO_FATAL_FAILURE(forget_here_resets(panel, ok(true)));
  EXPECT_FALSE(stored_record());
  EXPECT_TRUE(
      svc().wait_request([](const Request& r) { return r.path == "/api/auth/logout"; }, 1s));
  const auto lines = signin_lines(shell);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "forget: record removed") << joined(lines);
  EXPECT_EQ(lines.back(), kClears);
  // Its own sign-out is not one from elsewhere.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count_line(shell, kElsewhere), 0) << shell.stderr_text();
}

TEST_F(SigninCommandTest, OtherPagesGetNoEvenWhileTheyNavigateToTheServiceHost) {
  // A page of another host of the service domain: admitted by the access
  // test, refused by every sign-in command that checks the caller.
  svc().set_page("/sub", calling_page("sub"));
  // The page the sub page navigates to answers late, so that the call is
  // made while the web view already names the service host.
  svc().set_reply("GET", "/slow", Reply::html(calling_page("slow")).with_delay(8s));
  svc().set_page("/race", std::string("<!doctype html><html><head><script>") +
                              std::string(report_function_js()) + R"js(
    location.href = 'https://app.kavro.io/slow';
    setTimeout(async function () {
      var out = [];
      for (const name of ['kavro_signin_state', 'kavro_app_ready', 'kavro_signin_forget_here']) {
        try { out.push({ok: await __FW__.invoke(name, {})}); } catch (e) { out.push({err: String(e)}); }
      }
      window.__e2eReport({label: 'race', results: out});
    }, 1500);
    </script></head></html>)js");
  store_record("user-1", kOldToken);
  svc().set_reply("POST", "/api/auth/refresh", 500, "");
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options()));
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
  ASSERT_TRUE(inspector_.eval_in_page("app.kavro.io/app/quillet",
                                      "location.replace('https://a.b.kavro.io/sub')"));
  ASSERT_TRUE(svc().wait_report(label_is("sub"), 30s));

  const std::string sub = "a.b.kavro.io/sub";
  expect_all_refused(sub);

  // The race: the page sends the window to the service host and calls
  // while the new page is still on its way.
  ASSERT_TRUE(inspector_.eval_in_page(sub, "location.replace('https://a.b.kavro.io/race')"));
  auto race = svc().wait_report(label_is("race"), 30s);
  ASSERT_TRUE(race) << race.error() << "\n" << shell.describe();
  EXPECT_EQ((*race)["results"],
            nlohmann::json({err("no"), err("ready: not the application's own page"), err("no")}));
  auto slow = svc().wait_request([](const Request& r) { return r.path == "/slow"; }, 1s);
  EXPECT_TRUE(slow) << "the navigation had not started: " << slow.error();

  EXPECT_TRUE(stored_record()) << "a refused caller changed the record";
  for (const auto& r : svc().requests()) EXPECT_FALSE(r.path.starts_with("/api/sso/")) << r.path;
}

TEST_F(SigninCommandTest, SwitchedOffTheCommandsAnswerFalseAndNothingWatches) {
  store_record("user-1", kOldToken);
  svc().set_reply("GET", "/app/quillet", calling_reply("panel"));
  ShellOptions o = options();
  o.set_env("KAVRO_SHARED_SIGNIN", " 0 ");
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, o));
  ASSERT_TRUE(svc().wait_report(label_is("panel"), 60s)) << shell.describe();
  EXPECT_EQ(signin_lines(shell), std::vector<std::string>{"start: off"});
  const std::string panel = "app.kavro.io/app/quillet";
  plant_data(panel);

  EXPECT_EQ(call(panel, "kavro_signin_state"), ok({{"signed_in", false}}));
  EXPECT_EQ(call(panel, "kavro_signin_mint", "{access: 'a'}"), ok(false));
  EXPECT_EQ(call(panel, "kavro_signin_share", "{ticket: 't'}"), ok(false));
  EXPECT_EQ(call(panel, "kavro_signin_forget"), ok(false));
  EXPECT_TRUE(stored_record()) << "switched off, the record was touched";

  // No watcher: a sign-out elsewhere changes nothing here.
  write_marker(shared_signin::now_ms());
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(count_line(shell, kElsewhere), 0) << shell.stderr_text();

  // Forget here still resets the window.
  ASSERT_NO_FATAL_FAILURE(forget_here_resets(panel, ok(false)));
  EXPECT_EQ(signin_lines(shell), (std::vector<std::string>{"start: off", kClears}));
  EXPECT_TRUE(stored_record());
  for (const auto& r : svc().requests()) EXPECT_FALSE(r.path.starts_with("/api/")) << r.path;

  // The caller is checked before the switch: another host's page gets "no"
  // and its window is left alone.
  svc().set_page("/sub", calling_page("sub"));
  ASSERT_TRUE(inspector_.eval_in_page(panel, "location.replace('https://a.b.kavro.io/sub')"));
  ASSERT_TRUE(svc().wait_report(label_is("sub"), 30s));
  const std::string sub = "a.b.kavro.io/sub";
  expect_all_refused(sub);
  EXPECT_EQ(signin_lines(shell), (std::vector<std::string>{"start: off", kClears}));
}

// ---------------------------------------------------------------------------
// The start-up hand-off.

using HandoffTest = SigninShellTest;

TEST_F(HandoffTest, AStoredRecordOpensTheHandoffAddress) {
  store_record("user-1", kOldToken);
  const std::string renewed = "Renewed-refresh-token-9";
  svc().set_reply("POST", "/api/auth/refresh", 200,
                  R"({"token":"access-9","refreshToken":")" + renewed + "\",\"other\":1}", kJson);
  svc().set_reply("POST", "/api/sso/ticket", 200, R"({"ticket":")" + kTicket + "\"}", kJson);
  svc().set_page("/api/sso/session", report_page("handoff"));
  write_marker(1234);
  E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options()));
  auto report = svc().wait_report(label_is("handoff"), 60s);
  ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
  EXPECT_EQ((*report)["href"], "https://app.kavro.io/api/sso/session?ticket=" + kTicket +
                                   "&next=%2Fapp%2Fquillet%3Fstandalone%3D1%26sv%3D1.0.0.2");
  EXPECT_EQ((*report)["panel_url"], kPanel) << "the page's start address is the panel";
  EXPECT_EQ(signin_lines(shell),
            std::vector<std::string>{"start: shared session \u2192 ticket hand-off"});

  auto refresh =
      svc().wait_request([](const Request& r) { return r.path == "/api/auth/refresh"; }, 1s);
  ASSERT_TRUE(refresh) << refresh.error();
  EXPECT_EQ(refresh->body, R"({"refreshToken":")" + kOldToken + "\"}");
  EXPECT_FALSE(refresh->header("authorization"));
  auto ticket =
      svc().wait_request([](const Request& r) { return r.path == "/api/sso/ticket"; }, 1s);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(ticket->header("authorization"), "Bearer access-9");
  // Both requests of the hand-off travel on one kept-alive connection.
  EXPECT_EQ(ticket->remote_port, refresh->remote_port);
  auto stored = stored_record();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user_id(), "user-1");
  EXPECT_EQ(stored->refresh_token(), renewed);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  // The marker from before the start is not a sign-out to act on.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count_line(shell, kElsewhere), 0) << shell.stderr_text();
  // No token or ticket reaches the log.
  for (const std::string& secret : {kOldToken, renewed, std::string("access-9"), kTicket}) {
    EXPECT_EQ(shell.stderr_text().find(secret), std::string::npos) << secret;
  }

  // After a sign-out elsewhere the wall is the start address, not the
  // hand-off address.
  svc().reset();
  sign_out_elsewhere();
  auto wall = svc().wait_report(label_is("panel"), 10s);
  ASSERT_TRUE(wall) << wall.error() << "\n" << shell.describe();
  EXPECT_EQ((*wall)["href"], kPanel);
  EXPECT_EQ(count_line(shell, kElsewhere), 1) << shell.stderr_text();
}

TEST_F(HandoffTest, FallbacksOpenTheStartAddressAndNameTheirReason) {
  const std::string renewal = R"({"token":"access-9","refreshToken":"Renewed-refresh-token-9"})";
  struct Case {
    std::string name;
    bool record;
    Reply refresh;
    Reply ticket;
    bool hold_lock;
    std::string word;
    std::optional<std::string> refresh_after;
  };
  const Case cases[] = {
      {"no record", false, Reply::text(200, renewal, kJson), Reply::text(500), false, "no-record",
       std::nullopt},
      {"renewal refused", true, Reply::text(401, "{}", kJson), Reply::text(500), false, "refused",
       std::nullopt},
      {"renewal fails", true, Reply::text(500), Reply::text(500), false, "offline", kOldToken},
      {"no refreshToken", true, Reply::text(200, R"({"token":"a"})", kJson), Reply::text(500),
       false, "offline", kOldToken},
      {"a number for the token", true,
       Reply::text(200, R"({"token":5,"refreshToken":"Renewed-refresh-token-9"})", kJson),
       Reply::text(500), false, "offline", kOldToken},
      {"renewed token too short", true,
       Reply::text(200, R"({"token":"a","refreshToken":"short"})", kJson), Reply::text(500), false,
       "no-vault", kOldToken},
      {"ticket refused", true, Reply::text(200, renewal, kJson), Reply::text(403, "{}", kJson),
       false, "refused", std::nullopt},
      {"ticket fails", true, Reply::text(200, renewal, kJson), Reply::text(502), false, "offline",
       "Renewed-refresh-token-9"},
      {"lock held", true, Reply::text(200, renewal, kJson), Reply::text(500), true, "busy",
       kOldToken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc().reset();
    (void)shared_signin::vault_delete(kavro::vault_ids());
    if (c.record) store_record("user-1", kOldToken);
    svc().set_reply("POST", "/api/auth/refresh", c.refresh);
    svc().set_reply("POST", "/api/sso/ticket", c.ticket);
    std::optional<shared_signin::DeviceLock> held;
    if (c.hold_lock) {
      auto lock = shared_signin::DeviceLock::acquire(dir_, 3s);
      ASSERT_TRUE(lock) << lock.error().message;
      held.emplace(std::move(*lock));
    }
    E2E_ASSIGN_OR_FAIL(shell, start_shell({}, options()));
    auto report = svc().wait_report(label_is("panel"), 60s);
    ASSERT_TRUE(report) << report.error() << "\n" << shell.describe();
    EXPECT_EQ((*report)["href"], kPanel);
    EXPECT_EQ(signin_lines(shell), std::vector<std::string>{"start: own sign-in (" + c.word + ")"});
    auto stored = stored_record();
    EXPECT_EQ(stored ? std::optional(stored->refresh_token()) : std::nullopt, c.refresh_after);
    if (c.hold_lock || !c.record) {
      for (const auto& r : svc().requests()) EXPECT_FALSE(r.path.starts_with("/api/")) << r.path;
    }
    held.reset();
    EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  }
}

// ---------------------------------------------------------------------------
// The signed-out watcher.

using WatcherTest = SigninShellTest;

TEST_F(WatcherTest, ASignOutElsewhereClearsTheWindowAndShowsTheWall) {
  const std::string deep = "https://app.kavro.io/deep/wall?x=1";
  svc().set_reply("GET", "/deep/wall", calling_reply("wall"));
  write_marker(shared_signin::now_ms() - 60'000);  // a sign-out from before the start
  E2E_ASSIGN_OR_FAIL(shell, start_shell({deep}, options()));
  auto first = svc().wait_report(label_is("wall"), 60s);
  ASSERT_TRUE(first) << first.error() << "\n" << shell.describe();
  plant_data("app.kavro.io/deep/wall");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count_line(shell, kElsewhere), 0) << "acted on the marker from before the start";

  svc().reset();
  svc().set_reply("GET", "/deep/wall", calling_reply("wall"));
  sign_out_elsewhere();
  auto wall = svc().wait_report(label_is("wall"), 10s);
  ASSERT_TRUE(wall) << wall.error() << "\n" << shell.describe();
  EXPECT_EQ((*wall)["href"], deep) << "the wall is the start address";
  expect_cleared(*wall, "/deep/wall");
  EXPECT_EQ(count_line(shell, kElsewhere), 1) << shell.stderr_text();

  // A smaller marker is no sign-out; a later larger one is.
  write_marker(5);
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(count_line(shell, kElsewhere), 1) << shell.stderr_text();
  sign_out_elsewhere();
  ASSERT_TRUE(poll_until(
      10s, [&] { return count_line(shell, kElsewhere) == 2; }, 100ms))
      << shell.stderr_text();
  EXPECT_TRUE(shell.running()) << shell.describe();
}

}  // namespace
}  // namespace e2e
