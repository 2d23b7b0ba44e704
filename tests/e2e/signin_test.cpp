// Whole-program tests of the shared sign-in: the record in the real Secret
// Service (gnome-keyring on the sandbox's private session bus), the sign-in
// client against the fake service over TLS, and the launcher's two
// command-line modes as processes. The vault and client tests call the
// library in this process, which runs inside the sandbox too.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shared-signin/src/client.h"
#include "shared-signin/src/dir.h"
#include "shared-signin/src/lock.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/store.h"
#include "shared-signin/src/vault.h"
#include "src/signin/service.h"
#include "tests/e2e/e2e_test.h"
#include "tests/e2e/harness/x11.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using shared_signin::NetError;
using shared_signin::SharedRecord;

// The entry's identifiers, as every application of the maker uses them.
const std::string kService = "io.kavro.desktop.signin";
// Pasted unquoted into shell command lines, so the words split into name and value pairs. It is
// built from kService, which must stay defined above it because namespace-scope strings are
// initialised in order of definition.
const std::string kAttributes = "service " + kService + " username shared target default";

// Names an error for failure messages and comparisons. The switch has no default, so a compiler
// can warn when an enumerator is added; a value outside the enumeration falls through to "?".
const char* describe(NetError e) {
  switch (e) {
    case NetError::Refused:
      return "Refused";
    case NetError::Unavailable:
      return "Unavailable";
    case NetError::BadReply:
      return "BadReply";
  }
  return "?";
}

// Runs a shell command line (secret-tool with a secret on its standard
// input, for one); `SECRET` holds `secret`.
RunResult sh(const std::string& script, const std::string& secret = "") {
  // The secret travels in the environment and not in the script text, so quotes, dollar signs or
  // bytes that are not UTF-8 in it need no shell escaping.
  ShellOptions options("/bin/sh", {"-c", script});
  options.set_env("SECRET", secret);
  auto r = run_program(std::move(options), 30s);
  // A program that could not be run is folded into the same result type, with the reason in err,
  // so callers have one shape to handle.
  if (!r) return RunResult{ExitStatus{}, "", r.error()};
  return std::move(*r);
}

// Stores a secret under the entry's three attributes (and `extra` ones) the
// way another application would.
void store_with_secret_tool(const std::string& secret, const std::string& extra = "") {
  // printf '%s' writes the bytes unchanged and without a trailing newline, which would otherwise
  // become part of the secret. `extra` is split by the shell: "extra yes" becomes a fourth
  // attribute named extra with the value yes.
  auto r = sh("printf '%s' \"$SECRET\" | secret-tool store --label='another application' " +
                  kAttributes + " " + extra,
              secret);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // statement.
  ASSERT_TRUE(r.status.ok()) << r.status.describe() << " " << r.err;
}

// What another application finds under the three attributes: the secret, or
// nothing.
std::optional<std::string> lookup_with_secret_tool() {
  // The exit status tells a missing entry from an empty secret: an entry that holds "" must come
  // back as an empty string, not as nothing.
  auto r = sh("secret-tool lookup " + kAttributes);
  if (!r.status.ok()) return std::nullopt;
  return r.out;
}

// Every item that carries the three attributes, as secret-tool lists them.
std::string search_with_secret_tool() {
  // Both streams are merged so that the item paths and the attribute lines end up in one text,
  // whichever stream each is printed on. The exit status is not looked at; callers count lines
  // instead.
  auto r = sh("secret-tool search --all " + kAttributes + " 2>&1");
  return r.out;
}

// Counts occurrences, moving on by one character after each match, so overlapping ones count too:
// "aa" is found twice in "aaa". The tests count "[/", the start of the path heading of a listed
// item, to get the number of items.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The result is ignored because having nothing to clear is as good an outcome as clearing
// something.
void clear_entry() {
  sh("secret-tool clear " + kAttributes);
}

// Takes the application's own store settings and replaces only the directory, so reads go to the
// real vault entry while the files stay in the test's scratch space.
shared_signin::SharedStore test_store(const fs::path& dir) {
  shared_signin::SharedStore store = kavro::shared_store();
  store.dir = dir;
  return store;
}

// Callers must pass a user id and token that SharedRecord::make accepts. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
SharedRecord make_record(const std::string& user, const std::string& token) {
  auto record = SharedRecord::make(user, token);
  EXPECT_TRUE(record) << user << " " << token;
  return *record;
}

// ---------------------------------------------------------------------------
// The record in the Secret Service.

class VaultTest : public E2eTest {
 protected:
  // A skip in the base SetUp returns only from that function, so it has to be checked again here.
  // The entry is cleared first because the keyring outlives a single test and may hold what an
  // earlier one left.
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped()) return;
    clear_entry();
  }
  // GoogleTest calls TearDown after a skipped SetUp as well, hence the same check before touching
  // the keyring.
  void TearDown() override {
    if (!IsSkipped()) clear_entry();
  }
  // The tests write and delete through these identifiers and read through store_; both lead to the
  // same entry, so a read sees what was just written.
  const shared_signin::VaultIds ids_ = kavro::vault_ids();
  const shared_signin::SharedStore store_ = test_store(scratch_dir() / "vault-signin");
};

// Walks one entry through its life: missing, written, overwritten, deleted and deleted again.
// Values are written with the library and the end state is checked with secret-tool, so an error
// shared by the library's read and write paths would still show.
TEST_F(VaultTest, WritesReadsAndDeletesTheRecord) {
  auto none = shared_signin::load_record(store_);
  // The result has two layers: the outer one says whether the vault could be read, the inner one
  // whether a valid record was found. Each needs its own check before `**read` may be used.
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none) << "no entry reads as no record";

  const SharedRecord first = make_record("user-1", "Ab0+-./=_~token1");
  ASSERT_TRUE(shared_signin::vault_store(ids_, first.to_json()));
  auto read = shared_signin::load_record(store_);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  EXPECT_EQ(**read, first);

  // A second write replaces the secret of the same item.
  const SharedRecord second = make_record("user_2", std::string(4096, 'z'));
  // The second record is far longer than the first and has another user, so leftovers of the old
  // secret would make the comparison fail.
  ASSERT_TRUE(shared_signin::vault_store(ids_, second.to_json()));
  read = shared_signin::load_record(store_);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, second);
  EXPECT_EQ(count_of(search_with_secret_tool(), "[/"), 1) << search_with_secret_tool();

  auto deleted = shared_signin::vault_delete(ids_);
  ASSERT_TRUE(deleted) << deleted.error();
  read = shared_signin::load_record(store_);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  // Asks secret-tool as well, because load_record would also report no record for an entry that is
  // present but invalid.
  EXPECT_FALSE(lookup_with_secret_tool());
  deleted = shared_signin::vault_delete(ids_);
  EXPECT_TRUE(deleted) << "deleting a missing entry is done: " << deleted.error();
}

TEST_F(VaultTest, TheItemCarriesTheThreeAttributesAndOtherApplicationsFindIt) {
  const SharedRecord record = make_record("user-1", "abcdefghijklmnop");
  ASSERT_TRUE(shared_signin::vault_store(ids_, record.to_json()));

  const std::string listed = search_with_secret_tool();
  EXPECT_EQ(count_of(listed, "[/"), 1) << listed;
  // The total is counted apart from the three names below: together they prove that these
  // attributes are there and that no fourth one is.
  EXPECT_EQ(count_of(listed, "attribute."), 3) << listed;
  // The newline ends the searched text so that a longer value with the same beginning does not
  // match.
  EXPECT_EQ(count_of(listed, "attribute.service = " + kService + "\n"), 1) << listed;
  EXPECT_EQ(count_of(listed, "attribute.username = shared\n"), 1) << listed;
  EXPECT_EQ(count_of(listed, "attribute.target = default\n"), 1) << listed;
  // We store no schema name. gnome-keyring may report the generic one for an
  // item without it (after it reloads the keyring file), never another one.
  EXPECT_EQ(count_of(listed, "schema = "),
            count_of(listed, "schema = org.freedesktop.Secret.Generic\n"))
      << "an xdg:schema attribute: " << listed;
  // The stored text must equal the JSON exactly, with no added newline or wrapping. A missing
  // entry compares unequal to any string, so it fails here too.
  EXPECT_EQ(lookup_with_secret_tool(), record.to_json());

  // The other way round: an item another application stored is read, and a
  // write replaces its secret instead of adding a second item.
  clear_entry();
  // This text has no time member; the read below must accept that and report the update time as 0.
  const std::string theirs = R"({"v":1,"user_id":"their-user","refresh_token":"0123456789abcdef"})";
  store_with_secret_tool(theirs);
  auto read = shared_signin::load_record(store_);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->user_id(), "their-user");
  EXPECT_EQ((*read)->updated_at(), 0);
  // The existing item was created with a different label, so this write has to find it by its
  // attributes alone to end up with one item.
  ASSERT_TRUE(shared_signin::vault_store(ids_, record.to_json()));
  EXPECT_EQ(count_of(search_with_secret_tool(), "[/"), 1) << search_with_secret_tool();
  EXPECT_EQ(lookup_with_secret_tool(), record.to_json());
}

// Separates an unusable record from an unusable vault: each of these texts must read as "no
// record" without an error, and reading must not repair or remove it.
TEST_F(VaultTest, AnInvalidStoredTextReadsAsNoRecordAndStays) {
  // Each text breaks one rule: empty, not JSON, another version number, too short a token, bytes
  // after the object, and JSON whose top level is an array or a string instead of an object.
  const std::string texts[] = {
      "",
      "not json",
      R"({"v":2,"user_id":"u1","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u1","refresh_token":"short"})",
      R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"} trailing)",
      R"([1,"u1"])",
      "\"text\"",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // vault_store takes any text and does not check that it is a record, which is what lets the
    // test plant these. Each write replaces the one before, so no clearing is needed between
    // rounds.
    ASSERT_TRUE(shared_signin::vault_store(ids_, text));
    auto read = shared_signin::load_record(store_);
    ASSERT_TRUE(read) << "an error instead of no record: " << read.error();
    EXPECT_FALSE(*read);
    // For the empty text this requires an entry holding "", since a deleted entry would give
    // nothing and compare unequal.
    EXPECT_EQ(lookup_with_secret_tool(), text) << "the entry was changed";
  }
}

// Covers the cases that must be reported as errors and not as "no record": more than one candidate
// item, and a secret that cannot be text.
TEST_F(VaultTest, SeveralMatchingItemsOrASecretThatIsNotTextAreFailures) {
  const std::string valid = R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})";
  store_with_secret_tool(valid);
  // An item is replaced only when its attributes are the same, so the additional one makes a
  // second item. A search for the three attributes then matches both.
  store_with_secret_tool(valid, "extra yes");  // also carries the three attributes
  auto read = shared_signin::load_record(store_);
  EXPECT_FALSE(read) << "two matching items read as one";
  EXPECT_FALSE(shared_signin::vault_store(ids_, valid)) << "a write picked one of two items";
  // Deleting, unlike reading and writing, does not need to choose between the items: it succeeds
  // and removes both.
  EXPECT_TRUE(shared_signin::vault_delete(ids_));
  EXPECT_EQ(count_of(search_with_secret_tool(), "[/"), 0) << search_with_secret_tool();

  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the text fails at decoding, before
  // its JSON is considered.
  store_with_secret_tool("\xff\xfe{}");
  read = shared_signin::load_record(store_);
  ASSERT_FALSE(read) << "a secret that is not UTF-8 read as "
                     << (read && *read ? "a record" : "no record");
  EXPECT_FALSE(read.error().empty());
}

// ---------------------------------------------------------------------------
// The sign-in client against the fake service.

using SigninClientTest = E2eTest;

const std::string kJson = "application/json";

// Feeds mint_ticket one prepared reply per case and checks the ticket or the kind of error. The
// status is decisive: 401 and 403 mean Refused and the other unsuccessful ones Unavailable, even
// with a good ticket in the body; BadReply is left for successful statuses with an unusable body.
TEST_F(SigninClientTest, TicketRepliesAreClassified) {
  const std::string ticket16 = "0123456789abcdef";
  // Just within and just past the cap on a reply body read as JSON.
  auto padded = [&](std::size_t total) {
    const std::string head = R"({"ticket":")" + ticket16 + R"(","pad":")";
    return head + std::string(total - head.size() - 2, 'x') + "\"}";
  };
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string type;
    std::expected<std::string, NetError> expected;
  };
  // The boundaries come in pairs: 16 bytes of ticket pass and 15 fail; a body of kMaxReplyBody
  // bytes passes and one byte more fails, although both carry the same good ticket.
  const Case cases[] = {
      {"16 bytes", 200, R"({"ticket":")" + ticket16 + "\"}", kJson, ticket16},
      {"more members", 201, R"({"a":[1],"ticket":")" + ticket16 + "xyz\",\"b\":{}}", kJson,
       ticket16 + "xyz"},
      {"15 bytes", 200, R"({"ticket":"0123456789abcde"})", kJson,
       std::unexpected(NetError::BadReply)},
      {"a number", 200, R"({"ticket":12345678901234567890})", kJson,
       std::unexpected(NetError::BadReply)},
      {"no ticket", 200, "{}", kJson, std::unexpected(NetError::BadReply)},
      {"an array", 200, R"(["0123456789abcdef"])", kJson, std::unexpected(NetError::BadReply)},
      {"HTML", 200, "<!doctype html><p>hello</p>", "text/html",
       std::unexpected(NetError::BadReply)},
      {"empty", 200, "", kJson, std::unexpected(NetError::BadReply)},
      {"1 MiB", 200, padded(shared_signin::kMaxReplyBody), kJson, ticket16},
      {"over 1 MiB", 200, padded(shared_signin::kMaxReplyBody + 1), kJson,
       std::unexpected(NetError::BadReply)},
      {"401", 401, R"({"ticket":")" + ticket16 + "\"}", kJson, std::unexpected(NetError::Refused)},
      {"403", 403, R"({"ticket":")" + ticket16 + "\"}", kJson, std::unexpected(NetError::Refused)},
      {"403 HTML", 403, "<p>no</p>", "text/html", std::unexpected(NetError::Refused)},
      {"500", 500, R"({"ticket":")" + ticket16 + "\"}", kJson,
       std::unexpected(NetError::Unavailable)},
      {"404", 404, "", "text/plain", std::unexpected(NetError::Unavailable)},
      {"a redirect is not followed", 302, "", "text/plain", std::unexpected(NetError::Unavailable)},
  };
  const shared_signin::HttpClient client = kavro::signin_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty request log, which the count at the end of the loop depends
    // on.
    svc().reset();
    auto reply = Reply::text(c.status, c.body, c.type);
    if (c.status == 302) reply = reply.with_header("Location", "/api/sso/elsewhere");
    svc().set_reply("POST", "/api/sso/ticket", reply);
    // The redirect target would hand out a good ticket, so a client that followed the redirect
    // would succeed and fail the test visibly.
    svc().set_reply("POST", "/api/sso/elsewhere", 200, R"({"ticket":")" + ticket16 + "\"}", kJson);
    auto got = shared_signin::mint_ticket(client, "access-token");
    // Must be an ASSERT: the branches below read the value or the error, and `*c.expected` is
    // valid only if both sides agree on which one exists.
    ASSERT_EQ(got.has_value(), c.expected.has_value())
        << (got ? "ticket " + *got : std::string(describe(got.error())));
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      // One side is made a std::string so that the texts are compared; two char pointers would be
      // compared by address.
      EXPECT_EQ(describe(got.error()), std::string(describe(c.expected.error())));
    }
    // Exactly one request shows that the client neither retried after an error nor went on to the
    // redirect target.
    EXPECT_EQ(svc().requests().size(), 1u) << svc().describe_requests();
  }
}

// Checks which members exchange_ticket insists on. The user id must be a non-empty string, while
// the two tokens must be strings but may be empty; a missing, null or numeric member makes the
// whole reply a BadReply.
TEST_F(SigninClientTest, SessionRepliesAreClassified) {
  struct Case {
    int status;
    std::string body;
    std::optional<shared_signin::ClientSession> expected;  // nothing: BadReply
  };
  const Case cases[] = {
      {200, R"({"user":{"id":"u1","name":"x"},"token":"t","refreshToken":"r"})",
       shared_signin::ClientSession{"u1", "t", "r"}},
      {200, R"({"user":{"id":"u1"},"token":"","refreshToken":""})",
       shared_signin::ClientSession{"u1", "", ""}},
      {200, R"({"user":{"id":""},"token":"t","refreshToken":"r"})", std::nullopt},
      {200, R"({"user":{"id":7},"token":"t","refreshToken":"r"})", std::nullopt},
      {200, R"({"user":"u1","token":"t","refreshToken":"r"})", std::nullopt},
      {200, R"({"user":{"id":"u1"},"refreshToken":"r"})", std::nullopt},
      {200, R"({"user":{"id":"u1"},"token":"t"})", std::nullopt},
      {200, R"({"user":{"id":"u1"},"token":null,"refreshToken":"r"})", std::nullopt},
      {200, R"([{"user":{"id":"u1"},"token":"t","refreshToken":"r"}])", std::nullopt},
  };
  const shared_signin::HttpClient client = kavro::signin_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Setting the reply again replaces the one from the previous round, so no reset is needed;
    // this test does not count requests.
    svc().set_reply("POST", "/api/sso/client-session", c.status, c.body, kJson);
    auto got = shared_signin::exchange_ticket(client, "0123456789abcdef");
    ASSERT_EQ(got.has_value(), c.expected.has_value())
        << (got ? got->user_id : std::string(describe(got.error())));
    if (got) {
      EXPECT_EQ(got->user_id, c.expected->user_id);
      EXPECT_EQ(got->token, c.expected->token);
      EXPECT_EQ(got->refresh_token, c.expected->refresh_token);
    } else {
      EXPECT_EQ(got.error(), NetError::BadReply);
    }
  }
  // "{}" would be a BadReply with status 200; with 401 the status is judged first and the result
  // is Refused.
  svc().set_reply("POST", "/api/sso/client-session", 401, "{}", kJson);
  auto refused = shared_signin::exchange_ticket(client, "0123456789abcdef");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NetError::Refused);
}

// Sends values that careless handling would alter, then compares what arrived byte for byte:
// leading spaces in the access token, and quotes, outer spaces and a non-ASCII letter in the
// ticket.
TEST_F(SigninClientTest, RequestsReachTheServiceAsSent) {
  svc().set_reply("POST", "/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})", kJson);
  svc().set_reply("POST", "/api/sso/client-session", 200,
                  R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})", kJson);
  const shared_signin::HttpClient client = kavro::signin_client();
  ASSERT_TRUE(shared_signin::mint_ticket(client, "  spaced access token"));
  ASSERT_TRUE(shared_signin::exchange_ticket(client, " a ticket \"quoted\" \xc3\xa9 "));

  auto requests = svc().requests();
  // The log keeps the order of arrival, so index 0 is the ticket request and index 1 the exchange.
  // The size is asserted first because both are indexed below.
  ASSERT_EQ(requests.size(), 2u) << svc().describe_requests();
  const Request& mint = requests[0];
  EXPECT_EQ(mint.method, "POST");
  EXPECT_EQ(mint.host, "app.kavro.io");
  EXPECT_EQ(mint.port, 443);
  EXPECT_EQ(mint.target, "/api/sso/ticket");
  // Three spaces are expected: one separates the scheme from the token and two belong to the
  // token.
  EXPECT_EQ(mint.header("authorization"), "Bearer   spaced access token") << "trimmed token";
  EXPECT_EQ(mint.header("user-agent"), "KavroDesktop-Signin/0.1.0");
  EXPECT_EQ(mint.header("content-type"), "application/json");
  EXPECT_EQ(mint.body, R"({"panel":"tolva-desktop"})");

  const Request& exchange = requests[1];
  EXPECT_EQ(exchange.target, "/api/sso/client-session");
  // The exchange is authorised by the ticket in its body; the access token from the earlier call
  // on the same client must not be carried over.
  EXPECT_FALSE(exchange.header("authorization")) << *exchange.header("authorization");
  EXPECT_EQ(exchange.header("user-agent"), "KavroDesktop-Signin/0.1.0");
  EXPECT_EQ(exchange.header("content-type"), "application/json");
  EXPECT_EQ(exchange.body, "{\"ticket\":\" a ticket \\\"quoted\\\" \xc3\xa9 \"}");
}

// A line break in a token could end the header and begin another one. The client has to turn such
// tokens down before it sends anything, and it reports them as Unavailable.
TEST_F(SigninClientTest, ATokenThatCannotBeAHeaderIsNeverSent) {
  svc().set_reply("POST", "/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef"})", kJson);
  // Covers line breaks at the end and in the middle, NUL, other control characters including tab,
  // and DEL. The NUL case gives its length of 6 explicitly, because a plain literal would end at
  // "tok".
  const std::string tokens[] = {
      "tok\r\nX-Injected: 1",
      "tok\n",
      "tok\r",
      std::string("tok\0en", 6),
      "tok\x01",
      "tok\x7f",
      "tok\ten",
  };
  const shared_signin::HttpClient client = kavro::signin_client();
  for (const auto& token : tokens) {
    auto got = shared_signin::mint_ticket(client, token);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), NetError::Unavailable);
  }
  // A good reply is set up above, so an empty log is the proof that nothing was sent, beyond the
  // error each call returned.
  EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
}

TEST_F(SigninClientTest, AReplyThatDoesNotComeIsUnavailable) {
  // The reply would be a good ticket, had the client waited 12 s for it.
  svc().set_reply("POST", "/api/sso/ticket",
                  Reply::text(200, R"({"ticket":"0123456789abcdef"})", kJson).with_delay(12s));
  // Passes only if the client's own time limit is shorter than the delay of the reply.
  auto got = shared_signin::mint_ticket(kavro::signin_client(), "access-token");
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error(), NetError::Unavailable);
}

// ---------------------------------------------------------------------------
// The command-line modes of the real launcher.

// The environment of a running process as it is now: glibc's `environ`,
// read from the process's memory at the address it has in the C library.
// (/proc/PID/environ keeps the start-up copy and would not show setenv.)
std::expected<std::map<std::string, std::string>, std::string> live_environment(pid_t pid) {
  // RTLD_NOLOAD returns a handle only if the library is already in this process, so no second copy
  // is loaded by accident.
  void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (libc == nullptr) return std::unexpected("the C library is not loaded");
  void* symbol = dlsym(libc, "__environ");
  // This gives back only the reference taken above. The library stays mapped because the process
  // itself uses it, so `symbol` remains valid.
  dlclose(libc);
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
    return std::unexpected("no __environ in the C library");
  }
  // The lowest address at which a process maps the file.
  auto base_in = [](const std::string& maps, const fs::path& file) -> std::optional<uintptr_t> {
    std::ifstream in(maps);
    std::string line;
    std::optional<uintptr_t> lowest;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string range, perms, offset, dev, inode, path;
      fields >> range >> perms >> offset >> dev >> inode >> path;
      // Mappings without a file leave `path` empty and are passed over here.
      if (path != file.string()) continue;
      const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
      if (!lowest || start < *lowest) lowest = start;
    }
    return lowest;
  };
  std::error_code ec;
  // The maps files show the resolved path, while the loader may know the library by a symbolic
  // link, so the name is resolved before comparing.
  const fs::path file = fs::canonical(info.dli_fname, ec);
  const auto own_base = base_in("/proc/self/maps", file);
  const auto their_base = base_in("/proc/" + std::to_string(pid) + "/maps", file);
  if (!own_base || !their_base) return std::unexpected("the C library's mapping was not found");
  // For example, with the symbol at 0x7500, our base at 0x7000 and theirs at 0x9000, the variable
  // is at 0x9500 in the other process.
  const uintptr_t address = *their_base + (reinterpret_cast<uintptr_t>(symbol) - *own_base);

  // In this file the offset is the virtual address, which is why pread is used with addresses
  // below. Opening it needs the right to trace the process.
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return std::unexpected("cannot open the process's memory");
  // Anything less than a whole pointer counts as a failure, so a half-filled value is never
  // followed.
  auto read_word = [&](uintptr_t at, uintptr_t& out) {
    return pread(mem, &out, sizeof out, static_cast<off_t>(at)) == sizeof out;
  };
  std::map<std::string, std::string> env;
  uintptr_t array = 0;
  // Two steps of indirection: the variable holds the address of an array, and the array holds the
  // addresses of the strings. A null array is treated as a failed read, not as an empty
  // environment.
  bool ok = read_word(address, array) && array != 0;
  // The process keeps running and may change its environment during the read, so the number of
  // entries, and below the length of each, are capped to guarantee an end.
  for (std::size_t i = 0; ok && i < 10000; ++i) {
    uintptr_t entry = 0;
    if (!read_word(array + i * sizeof(uintptr_t), entry)) ok = false;
    // A null pointer ends the array; this is the normal way out of the loop.
    if (!ok || entry == 0) break;
    std::string text;
    char chunk[256];
    while (text.size() < 65536) {
      // Reads on from what has been collected so far. An entry of 300 characters takes two rounds:
      // 256 bytes, then the remaining 44 with the terminator. A short read near the end of a
      // mapping is simply continued in the next round.
      const ssize_t n = pread(mem, chunk, sizeof chunk, static_cast<off_t>(entry + text.size()));
      if (n <= 0) break;
      const auto end = std::find(chunk, chunk + n, '\0');
      text.append(chunk, end);
      // `end` differs from the end of the chunk exactly when a terminator was found, so the string
      // is complete.
      if (end != chunk + n) break;
    }
    const auto eq = text.find('=');
    // Splits at the first equals sign only: "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  close(mem);
  // A failed pointer read discards the entries gathered so far, so callers get a whole environment
  // or an error, not a part that looks complete.
  if (!ok) return std::unexpected("cannot read the environment from the process's memory");
  return env;
}

// Runs the launcher as a process against the same keyring entry this process reads and writes.
// Each test has its own sign-in directory, through which the marker and the lock can be inspected
// from outside.
class SigninModeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (IsSkipped()) return;
    clear_entry();
    static int next = 0;
    // The counter gives each test a fresh name. The directory is not created here, so the launcher
    // also has to cope with a missing one; tests that need it beforehand create it.
    dir_ = scratch_dir() / ("signin-mode-" + std::to_string(next++));
  }
  void TearDown() override {
    if (!IsSkipped()) clear_entry();
  }

  struct Outcome {
    ExitStatus status;
    std::string out, err;
  };

  // Runs the launcher with these arguments and the sign-in directory of the
  // test until it ends; checks on the way that it never has an X window.
  Outcome run_mode(std::vector<std::string> args, ShellOptions options = ShellOptions()) {
    // A test that has set its own directory, even an empty one, keeps it.
    if (!options.env.contains("KAVRO_SIGNIN_DIR")) options.set_env("KAVRO_SIGNIN_DIR", dir_);
    auto shell = start_shell(std::move(args), std::move(options));
    if (!shell) return Outcome{ExitStatus{}, "", shell.error()};
    std::optional<ExitStatus> status;
    bool had_window = false;
    poll_until(
        30s,
        [&] {
          // The flag stays set once a window was seen, so one that opens and closes again before
          // the exit is still reported. Without an X connection this check is left out.
          had_window = had_window || (x_ && !x_->windows_of(shell->pid()).empty());
          // A wait of zero only asks whether the process has ended, which keeps the polling for
          // windows going.
          status = shell->wait_exit(0ms);
          return status.has_value();
        },
        5ms);
    EXPECT_TRUE(status) << "still running after 30 s\n" << shell->describe();
    EXPECT_FALSE(had_window) << "a command-line mode opened a window";
    // Braced initialisers are evaluated from left to right, so a process that is still running is
    // ended before its output is collected.
    return Outcome{status ? *status : shell->terminate(), shell->stdout_text(),
                   shell->stderr_text()};
  }

  void store_record(const SharedRecord& record) {
    ASSERT_TRUE(shared_signin::vault_store(kavro::vault_ids(), record.to_json()));
  }

  // Returns the raw bytes, including the final newline, so tests can check the exact format. A
  // missing file gives nothing, which differs from an empty one.
  std::optional<std::string> marker() const {
    std::ifstream in(dir_ / "signed-out-at", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  // Opened once per test, before SetUp. The lambda turns a failed connection into an empty
  // optional, which run_mode tests before use.
  std::optional<X11> x_ = [] {
    auto x = X11::open();
    return x ? std::optional<X11>(std::move(*x)) : std::nullopt;
  }();
};

// These are compared with the whole standard output, so an additional line or a missing newline
// fails the test.
const std::string kSignedIn = "shared sign-in: signed in\n";
const std::string kSignedOut = "shared sign-in: signed out\n";
const std::string kRemoved = "shared sign-in: signed out (record removed)\n";
const std::string kNoRecord = "shared sign-in: signed out (no record)\n";

// Runs every case twice to show that the switch in the environment does not affect what this mode
// reports. An invalid record counts as signed out but must stay in the keyring.
TEST_F(SigninModeTest, TheStateModeTellsWhetherAValidRecordExists) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // nothing: no entry
    std::string line;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, kSignedOut},
      {"a record", R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop"})", kSignedIn},
      {"an invalid record", R"({"v":1,"user_id":"u1","refresh_token":"short"})", kSignedOut},
  };
  for (const auto& c : cases) {
    for (const bool switched_off : {false, true}) {
      SCOPED_TRACE(c.name + (switched_off ? ", KAVRO_SHARED_SIGNIN=0" : ""));
      clear_entry();
      if (c.stored) {
        ASSERT_TRUE(shared_signin::vault_store(kavro::vault_ids(), *c.stored));
      }
      ShellOptions options;
      if (switched_off) options.set_env("KAVRO_SHARED_SIGNIN", "0");
      auto r = run_mode({"--kavro-signin-state"}, options);
      EXPECT_TRUE(r.status.ok()) << r.status.describe() << "\n" << r.err;
      EXPECT_EQ(r.out, c.line);
      EXPECT_EQ(r.err, "");
      // Both sides are optional, so for the case without an entry this also proves that none was
      // created.
      EXPECT_EQ(lookup_with_secret_tool(), c.stored) << "the state mode changed the entry";
    }
  }
  EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
  EXPECT_FALSE(marker()) << "the state mode wrote the marker";
}

// Reporting the state wins over signing out in either order of the options, and a link among the
// arguments changes nothing.
TEST_F(SigninModeTest, BothOptionsReportTheStateAndSignNothingOut) {
  store_record(make_record("u1", "abcdefghijklmnop"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--kavro-signout", "--kavro-signin-state"},
           {"https://app.kavro.io/x", "--kavro-signin-state", "--kavro-signout"},
       }) {
    auto r = run_mode(args);
    EXPECT_TRUE(r.status.ok()) << r.status.describe();
    EXPECT_EQ(r.out, kSignedIn);
  }
  EXPECT_TRUE(lookup_with_secret_tool());
  EXPECT_FALSE(marker());
}

// Each of the four service behaviours is run with and without the switch, and all eight runs must
// end alike: the local sign-out does not depend on the service. The logout request must still have
// been sent once, with the token of the stored record.
TEST_F(SigninModeTest, SignOutEndsTheSessionDeletesTheRecordAndRaisesTheMarker) {
  struct Case {
    std::string name;
    Reply logout;
  };
  // The logout's outcome is ignored, whatever it is.
  const Case cases[] = {
      {"service says yes", Reply::text(204)},
      {"service fails", Reply::text(500, "oops")},
      {"service refuses", Reply::text(401, "{}", kJson)},
      {"service does not answer", Reply::text(200, "{}", kJson).with_delay(12s)},
  };
  for (const auto& c : cases) {
    for (const bool switched_off : {false, true}) {
      SCOPED_TRACE(c.name + (switched_off ? ", KAVRO_SHARED_SIGNIN=0" : ""));
      svc().reset();
      svc().set_reply("POST", "/api/auth/logout", c.logout);
      const std::string token = "Refresh+token/0123=~";
      store_record(make_record("u1", token));
      ShellOptions options;
      if (switched_off) options.set_env("KAVRO_SHARED_SIGNIN", "0");
      // These two readings of the clock enclose the run, so the time in the marker can be checked
      // without knowing it exactly.
      const std::int64_t before = shared_signin::now_ms();
      auto r = run_mode({"https://app.kavro.io/deep", "--kavro-signout"}, options);
      const std::int64_t after = shared_signin::now_ms();
      EXPECT_TRUE(r.status.ok()) << r.status.describe() << "\n" << r.err;
      EXPECT_EQ(r.out, kRemoved);
      EXPECT_EQ(r.err, "");

      auto logout =
          svc().wait_request([](const Request& q) { return q.path == "/api/auth/logout"; }, 1s);
      ASSERT_TRUE(logout) << logout.error();
      EXPECT_EQ(logout->method, "POST");
      EXPECT_EQ(logout->body, R"({"everywhere":true,"refreshToken":")" + token + "\"}");
      EXPECT_EQ(logout->header("content-type"), "application/json");
      EXPECT_EQ(logout->header("user-agent"), "KavroDesktop-Signin/0.1.0");
      EXPECT_FALSE(logout->header("authorization")) << "credentials besides the token";
      EXPECT_EQ(svc().requests().size(), 1u) << svc().describe_requests();

      EXPECT_FALSE(lookup_with_secret_tool()) << "the entry is still there";
      auto value = marker();
      ASSERT_TRUE(value);
      const std::int64_t raised = shared_signin::parse_signed_out_at(*value);
      // Writing the parsed number back must give the same text, which fixes the format as plain
      // digits and one newline.
      EXPECT_EQ(*value, std::to_string(raised) + "\n");
      EXPECT_GE(raised, before);
      EXPECT_LE(raised, after);
      EXPECT_FALSE(fs::exists(dir_ / "device.lock")) << "the lock was not released";
      // An old marker influences the value of the next one, so it is removed to keep the runs
      // independent.
      fs::remove(dir_ / "signed-out-at");
    }
  }
}

// The marker is raised even when there is nothing to delete, and an entry that is not a valid
// record is deleted although the output says "no record". No logout is sent, as there is no usable
// token to send.
TEST_F(SigninModeTest, SignOutWithoutARecordStillRaisesTheMarker) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::optional<std::int64_t> old_marker;
  };
  // Milliseconds, so this is one hour ahead of the clock, as after a clock that was set back.
  const std::int64_t hour_ahead = shared_signin::now_ms() + 3'600'000;
  const Case cases[] = {
      {"no entry, no marker", std::nullopt, std::nullopt},
      {"no entry, a marker an hour ahead", std::nullopt, hour_ahead},
      {"an invalid record", R"({"v":1,"user_id":"u 1","refresh_token":"abcdefghijklmnop"})",
       std::nullopt},
      {"an invalid record, a marker an hour ahead", "garbage", hour_ahead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc().reset();
    clear_entry();
    // Removes the marker of the previous case, which would otherwise act as an old marker in a
    // case that expects none.
    fs::remove_all(dir_);
    if (c.stored) {
      ASSERT_TRUE(shared_signin::vault_store(kavro::vault_ids(), *c.stored));
    }
    if (c.old_marker) {
      fs::create_directories(dir_);
      std::ofstream(dir_ / "signed-out-at") << *c.old_marker << "\n";
    }
    const std::int64_t before = shared_signin::now_ms();
    auto r = run_mode({"--kavro-signout"});
    const std::int64_t after = shared_signin::now_ms();
    EXPECT_TRUE(r.status.ok()) << r.status.describe() << "\n" << r.err;
    EXPECT_EQ(r.out, kNoRecord);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(svc().requests().empty()) << "a logout without a record";
    EXPECT_FALSE(lookup_with_secret_tool()) << "the invalid entry is still there";
    auto value = marker();
    ASSERT_TRUE(value);
    const std::int64_t raised = shared_signin::parse_signed_out_at(*value);
    if (c.old_marker) {
      // The marker must always grow. If the old value is ahead of the clock, the current time
      // would lower it, so the old value plus one is written: 5000 with the clock at 1400 becomes
      // 5001.
      EXPECT_EQ(raised, *c.old_marker + 1);
    } else {
      EXPECT_GE(raised, before);
      EXPECT_LE(raised, after);
    }
  }
}

// This process holds the lock for the whole test, so the launcher has to give up waiting by
// itself, with exit code 2 and nothing changed. It is started directly and not through run_mode
// because its environment is read while it waits.
TEST_F(SigninModeTest, SignOutIsBusyWhileAnotherProcessHoldsTheLock) {
  const SharedRecord record = make_record("u1", "abcdefghijklmnop");
  store_record(record);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "signed-out-at") << "1000\n";

  auto held = shared_signin::DeviceLock::acquire(dir_, 3s);
  ASSERT_TRUE(held) << held.error().message;
  E2E_ASSIGN_OR_FAIL(
      shell, start_shell({"--kavro-signout"}, ShellOptions().set_env("KAVRO_SIGNIN_DIR", dir_)));
  // While it waits for the lock: no window, and nothing set for WebKit.
  int environments_read = 0;
  bool had_window = false;
  std::optional<ExitStatus> status;
  poll_until(
      30s,
      [&] {
        had_window = had_window || (x_ && !x_->windows_of(shell.pid()).empty());
        // A failed read is tolerated, since the process can be starting or ending at that moment;
        // the count checked afterwards makes sure that at least one succeeded.
        if (auto env = live_environment(shell.pid())) {
          ++environments_read;
          // A variable known to be set proves that the memory read really was this process's
          // environment; without it, the absence of WEBKIT_ names would prove nothing.
          EXPECT_TRUE(env->contains("KAVRO_SIGNIN_DIR")) << "not the process's environment";
          for (const auto& [name, value] : *env) {
            EXPECT_FALSE(name.starts_with("WEBKIT_")) << name << "=" << value;
          }
        }
        status = shell.wait_exit(0ms);
        return status.has_value();
      },
      100ms);
  ASSERT_TRUE(status) << shell.describe();
  EXPECT_GT(environments_read, 0) << "the environment was never read";
  EXPECT_FALSE(had_window);
  EXPECT_TRUE(status->exited && status->code == 2) << shell.describe();
  EXPECT_EQ(shell.stdout_text(), "");
  EXPECT_EQ(shell.stderr_text(), "shared sign-in: sign-out failed (busy)\n");

  // Nothing changed, and the state is still read without the lock.
  EXPECT_EQ(lookup_with_secret_tool(), record.to_json());
  EXPECT_EQ(marker(), "1000\n");
  EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
  // Runs while the lock is still held, so this must stay above the release.
  auto state = run_mode({"--kavro-signin-state"});
  EXPECT_EQ(state.out, kSignedIn);
  held->release();
}

// Contrasts the two modes when the vault cannot be reached: the state mode treats it as signed out
// and succeeds silently, while signing out fails with code 2 because it cannot delete the record.
TEST_F(SigninModeTest, WithoutASecretServiceTheStateIsSignedOutAndSignOutFails) {
  store_record(make_record("u1", "abcdefghijklmnop"));
  ShellOptions no_bus;
  // Points the launcher at a socket path inside the scratch directory. The setting applies only to
  // the launched process, so the secret-tool calls of the test still reach the real keyring.
  no_bus.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_dir() / "no-bus").string());
  auto state = run_mode({"--kavro-signin-state"}, no_bus);
  EXPECT_TRUE(state.status.ok()) << state.status.describe();
  EXPECT_EQ(state.out, kSignedOut);
  EXPECT_EQ(state.err, "");

  auto out = run_mode({"--kavro-signout"}, no_bus);
  EXPECT_TRUE(out.status.exited && out.status.code == 2) << out.status.describe();
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_FALSE(marker()) << "the marker was raised although nothing was deleted";
  EXPECT_FALSE(fs::exists(dir_ / "device.lock")) << "the lock was not released";
  EXPECT_TRUE(lookup_with_secret_tool());
  EXPECT_TRUE(svc().requests().empty()) << svc().describe_requests();
}

// Uses start_shell directly because the expected path is derived from the environment the shell
// was started with.
TEST_F(SigninModeTest, TheDefaultDirectoryIsUnderTheRuntimeDirectory) {
  // With HOME unset the name is the hash of no bytes.
  ShellOptions options;
  options.unset_env("HOME");
  // An empty value has to count as no directory given, so that the default is used.
  options.set_env("KAVRO_SIGNIN_DIR", "");
  E2E_ASSIGN_OR_FAIL(shell, start_shell({"--kavro-signout"}, options));
  auto status = shell.wait_exit(30s);
  ASSERT_TRUE(status && status->ok()) << shell.describe();
  EXPECT_EQ(shell.stdout_text(), kNoRecord);
  const fs::path runtime = shell.start_env().at("XDG_RUNTIME_DIR");
  const fs::path dir = runtime / "kavro-signin-84222325";
  // A value above 0 shows that the marker was written in this directory, not merely that the
  // directory exists.
  EXPECT_GT(shared_signin::read_signed_out_at(dir), 0) << dir;
  // Compared for equality, so any access for the group or others fails, and so does a missing
  // owner right.
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0700));
}

}  // namespace
}  // namespace e2e
