// The device lock on the real file system: one holder at a time across
// processes and threads, waiting, the timeout, stale-lock takeover, failures
// that end at once, and the refusal of a sign-in directory that is not a
// plain directory of this user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/lock.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shared_signin::DeviceLock;
using shared_signin::LockError;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets the file's modification time `age` into the past (negative: the
// future).
bool set_age(const fs::path& path, std::chrono::seconds age) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= static_cast<time_t>(age.count());
  const timespec times[2] = {now, now};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A lock file as another holder leaves it, modified `age` ago.
void plant_lock(const fs::path& dir, std::chrono::seconds age) {
  fs::create_directories(dir);
  write_file(dir / "device.lock", "12345\n");
  ASSERT_TRUE(set_age(dir / "device.lock", age)) << std::strerror(errno);
}

// Runs `body` in a forked child process; its return value is the exit code.
// (The test process has no other threads when it forks.)
pid_t spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit code, 128 + the signal when it was killed, or nothing
// when it did not end within `limit` (it is killed then).
std::optional<int> wait_child(pid_t pid, std::chrono::seconds limit = 60s) {
  const auto until = Clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (r < 0) return -1;
    if (Clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

constexpr int kNoNamespaces = 77;

bool put(const char* file, const std::string& text) {
  const int fd = open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Runs `body` in a child process with a user and mount namespace of its own,
// where `mount_point` holds a fresh file system that `prepare` fills and that
// is then made read-only: a directory in which nobody, root included, can
// create or remove a file. The child's exit code; kNoNamespaces when the
// system allows no such namespace.
std::optional<int> on_read_only_fs(const fs::path& mount_point,
                                   const std::function<bool(const fs::path&)>& prepare,
                                   const std::function<int(const fs::path&)>& body) {
  fs::create_directories(mount_point);
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = spawn([&]() -> int {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoNamespaces;
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return kNoNamespaces;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "mode=0700") != 0) {
      return kNoNamespaces;
    }
    if (!prepare(mount_point)) return 100;
    if (mount("tmpfs", mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return kNoNamespaces;
    }
    return body(mount_point);
  });
  return wait_child(pid);
}

class SigninLockTest : public kavro::testing::TempDirTest {
 protected:
  SigninLockTest() : TempDirTest("signin-lock") {}
  // The sign-in directory of a test; not created yet.
  fs::path signin() const { return root_ / "signin"; }

  fs::path root_ = temp_dir();
};

TEST_F(SigninLockTest, OneHolderAtATimeAcrossProcessesAndThreads) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kRounds = 10;
  const fs::path dir = signin();
  const fs::path holder = root_ / "holder";  // exists only while someone holds the lock
  const fs::path log = root_ / "log";        // one line per hold

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(spawn([&]() -> int {
      std::atomic<int> faults{0};
      auto worker = [&] {
        for (int r = 0; r < kRounds; ++r) {
          auto lock = DeviceLock::acquire(dir, 60s);
          if (!lock) {
            ++faults;
            return;
          }
          const int mark = open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (mark < 0) {
            ++faults;  // someone else holds it at the same time
          } else {
            close(mark);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            const std::string line = std::to_string(getpid()) + "\n";
            if (out < 0 || write(out, line.data(), line.size()) != ssize_t(line.size())) ++faults;
            if (out >= 0) close(out);
            // Held a moment, so that the others come to wait for it.
            std::this_thread::sleep_for(3ms);
            unlink(holder.c_str());
          }
          lock->release();
        }
      };
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
      for (auto& t : threads) t.join();
      return faults == 0 ? 0 : 1;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(wait_child(child, 120s), 0);

  const std::string lines = read_file(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), kProcesses * kThreads * kRounds);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST_F(SigninLockTest, AWaiterGetsTheLockOnceTheHolderLetsGo) {
  const fs::path dir = signin();
  const fs::path held = root_ / "held";
  const fs::path releasing = root_ / "releasing";
  const pid_t holder = spawn([&]() -> int {
    auto lock = DeviceLock::acquire(dir, 3s);
    if (!lock) return 1;
    write_file(held, "");
    // A fixed hold: the waiter's attempts while it lasts must fail, and a
    // lock that is not given has no event to wait for.
    std::this_thread::sleep_for(300ms);
    write_file(releasing, "");
    lock->release();
    return 0;
  });
  const auto until = Clock::now() + 10s;
  while (!fs::exists(held) && Clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(fs::exists(held));

  auto mine = DeviceLock::acquire(dir, 3s);
  ASSERT_TRUE(mine) << mine.error().message;
  EXPECT_TRUE(fs::exists(releasing)) << "taken while the holder still had it";
  EXPECT_TRUE(mine->armed());
  EXPECT_EQ(mine->path(), dir / "device.lock");
  EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
  EXPECT_EQ(wait_child(holder), 0);

  mine->release();
  EXPECT_FALSE(mine->armed());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST_F(SigninLockTest, BusyWhileALiveHolderKeepsIt) {
  struct Case {
    std::chrono::seconds age;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {0s, 3s},         // a fresh lock, the timeout every caller uses
      {10s, 500ms},     // not stale yet
      {-3600s, 500ms},  // modified in the future: never stale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("lock file " + std::to_string(c.age.count()) + " s old");
    const fs::path dir = signin() / std::to_string(c.age.count());
    plant_lock(dir, c.age);
    const auto start = Clock::now();
    auto lock = DeviceLock::acquire(dir, c.timeout);
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    EXPECT_GE(waited, c.timeout);
    EXPECT_EQ(read_file(dir / "device.lock"), "12345\n") << "the holder's file was touched";
  }
}

TEST_F(SigninLockTest, AStaleLockIsTakenOverWithoutWaiting) {
  struct Case {
    std::chrono::seconds age;
    bool taken;
  };
  // No time to wait at all: only a stale lock can be taken.
  const Case cases[] = {{21s, true}, {3600s, true}, {19s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("lock file " + std::to_string(c.age.count()) + " s old");
    const fs::path dir = signin() / std::to_string(c.age.count());
    plant_lock(dir, c.age);
    auto lock = DeviceLock::acquire(dir, 0ms);
    ASSERT_EQ(lock.has_value(), c.taken);
    if (c.taken) {
      EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
    } else {
      EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    }
  }
}

TEST_F(SigninLockTest, ALockThatTurnsStaleDuringTheWaitIsTakenOver) {
  // 19 s old at the start: stale a second later, well within the 3 s.
  plant_lock(signin(), 19s);
  const auto start = Clock::now();
  auto lock = DeviceLock::acquire(signin(), 3s);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_GE(Clock::now() - start, 500ms) << "taken before it was stale";
}

TEST(SigninLockStaleness, IsStrictlyMoreThanTwentySeconds) {
  struct Case {
    time_t sec;
    long nsec;  // of the age
    bool stale;
  };
  const Case cases[] = {
      {20, 0, false}, {20, 1, true},  {19, 999'999'999, false}, {21, 0, true},
      {0, 0, false},  {-1, 0, false}, {-100, 0, false},         {100000, 0, true},
  };
  const timespec now{1'700'000'000, 500'000'000};
  for (const auto& c : cases) {
    timespec mtime = now;
    mtime.tv_sec -= c.sec;
    mtime.tv_nsec -= c.nsec;
    while (mtime.tv_nsec < 0) {
      mtime.tv_nsec += 1'000'000'000;
      --mtime.tv_sec;
    }
    EXPECT_EQ(shared_signin::lock_is_stale(mtime, now), c.stale)
        << c.sec << " s " << c.nsec << " ns";
  }
}

TEST_F(SigninLockTest, IoAtOnceWhenTheDirectoryOrTheFileCannotBeMade) {
  // A path under a regular file: the directory cannot be made (whoever runs
  // the test, root included).
  write_file(root_ / "file", "");
  const auto start = Clock::now();
  auto under_file = DeviceLock::acquire(root_ / "file" / "signin", 10s);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(under_file.error().message.empty());
  EXPECT_LT(Clock::now() - start, 5s) << "waited for the timeout";

  // A directory on a read-only file system: the lock file cannot be made.
  const auto code = on_read_only_fs(
      root_ / "ro", [](const fs::path&) { return true; },
      [](const fs::path& dir) {
        const auto begin = Clock::now();
        auto lock = DeviceLock::acquire(dir, 10s);
        if (lock) return 1;
        if (lock.error().kind != LockError::Kind::Io) return 2;
        if (Clock::now() - begin >= 5s) return 3;
        return 0;
      });
  if (code == kNoNamespaces) GTEST_SKIP() << "no user namespaces here for a read-only file system";
  EXPECT_EQ(code, 0) << "1: taken, 2: Busy, 3: waited";
}

TEST_F(SigninLockTest, AStaleLockThatCannotBeRemovedEndsWithTheTimeout) {
  const auto code = on_read_only_fs(
      root_ / "ro",
      [](const fs::path& dir) {
        write_file(dir / "device.lock", "12345\n");
        return fs::exists(dir / "device.lock") && set_age(dir / "device.lock", 60s);
      },
      [](const fs::path& dir) {
        auto lock = DeviceLock::acquire(dir, 500ms);
        if (lock) return 1;
        return lock.error().kind == LockError::Kind::Busy ? 0 : 2;
      });
  ASSERT_TRUE(code.has_value()) << "acquire did not end";
  if (code == kNoNamespaces) GTEST_SKIP() << "no user namespaces here for a read-only file system";
  EXPECT_EQ(code, 0) << "1: taken, 2: Io";
}

TEST_F(SigninLockTest, RefusesADirectoryThatIsASymbolicLink) {
  const fs::path real = root_ / "real";
  fs::create_directory(real);
  fs::permissions(real, fs::perms(0755));
  fs::create_directory_symlink(real, root_ / "link");
  for (const fs::path& dir : {root_ / "link", fs::path((root_ / "link").string() + "/")}) {
    SCOPED_TRACE(dir);
    auto lock = DeviceLock::acquire(dir, 3s);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  }
  EXPECT_FALSE(fs::exists(real / "device.lock"));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0755)) << "the target was changed";
}

TEST_F(SigninLockTest, RefusesADirectoryOfAnotherUser) {
  fs::path foreign;
  if (geteuid() == 0) {
    foreign = root_ / "foreign";
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms(0777));
    if (chown(foreign.c_str(), 65534, 65534) != 0) {
      GTEST_SKIP() << "cannot give a directory to another user here: " << std::strerror(errno);
    }
  } else {
    foreign = "/";  // root's
  }
  auto lock = DeviceLock::acquire(foreign, 3s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(fs::exists(foreign / "device.lock"));
  if (geteuid() == 0) {
    EXPECT_EQ(fs::status(foreign).permissions(), fs::perms(0777)) << "its mode was changed";
  }
}

TEST_F(SigninLockTest, AGuardReleasesItsOwnHoldOnce) {
  const fs::path dir = signin();
  const fs::path file = dir / "device.lock";
  auto first = DeviceLock::acquire(dir, 3s);
  ASSERT_TRUE(first);

  // Not re-entrant: a second acquisition in the same process waits.
  auto again = DeviceLock::acquire(dir, 200ms);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, LockError::Kind::Busy);

  DeviceLock moved = std::move(*first);
  first->release();  // the moved-from guard holds nothing
  EXPECT_TRUE(fs::exists(file));
  moved.release();
  EXPECT_FALSE(fs::exists(file));

  auto next = DeviceLock::acquire(dir, 3s);
  ASSERT_TRUE(next);
  moved.release();  // released before: must not remove the next holder's file
  EXPECT_TRUE(fs::exists(file));
  { DeviceLock scoped = std::move(*next); }
  EXPECT_FALSE(fs::exists(file)) << "the guard's end releases the lock";
}

TEST_F(SigninLockTest, MakesTheDirectoryAndKeepsItPrivate) {
  const fs::path nested = root_ / "a" / "b" / "signin";
  {
    auto lock = DeviceLock::acquire(nested, 3s);
    ASSERT_TRUE(lock) << lock.error().message;
  }
  EXPECT_EQ(fs::status(nested).permissions(), fs::perms(0700));

  const fs::path open_dir = root_ / "open";
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms(0755));
  {
    auto lock = DeviceLock::acquire(open_dir, 3s);
    ASSERT_TRUE(lock) << lock.error().message;
  }
  EXPECT_EQ(fs::status(open_dir).permissions(), fs::perms(0700));
}

}  // namespace
