#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "port/directory.h"
#include "port/directory_lock.h"
#include "port/file.h"
#include "port/file_faults.h"
#include "support/scratch.h"

namespace {

using tssim::port::replaceFile;
using tssim_test::ScratchDir;

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  ScratchDir dir;
  dir.write("a", "old");
  ASSERT_TRUE(replaceFile(dir.file("a"), "new bytes").ok());
  EXPECT_EQ(dir.read("a"), "new bytes");
  ASSERT_TRUE(replaceFile(dir.file("b"), "").ok());  // a new, empty file
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "b"}));
}

TEST(ReplaceFile, APlantedLinkIsReplacedNotFollowed) {
  ScratchDir dir;
  dir.write("victim", "keep me");
  std::filesystem::create_symlink(dir.file("victim"), dir.file("a.part"));
  ASSERT_TRUE(replaceFile(dir.file("a"), "mine").ok());
  EXPECT_EQ(dir.read("victim"), "keep me");
  EXPECT_EQ(dir.read("a"), "mine");
  EXPECT_FALSE(dir.exists("a.part"));
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNamesTheReason) {
  ScratchDir dir;
  // No directory to write the temporary into.
  const auto missing = replaceFile(dir.file("no/such/a"), "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.reason, "No such file or directory");

  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string small = dir.file("small");
  std::filesystem::create_directories(small);
  if (mount("tssim-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ASSERT_TRUE(replaceFile(small + "/a", "old").ok());
  const auto full = replaceFile(small + "/a", std::string(1 << 20, 'x'));
  const std::string kept = dir.read("small/a");
  const bool temporaryLeft = dir.exists("small/a.part");
  umount(small.c_str());
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.reason, "No space left on device");
  EXPECT_EQ(kept, "old");
  EXPECT_FALSE(temporaryLeft);
}

// A file written a part at a time replaces the old one only once
// committed; one given up leaves the old one and no temporary.
TEST(ReplacingFile, ReplacesOnlyOnceCommitted) {
  ScratchDir dir;
  dir.write("a", "old");
  tssim::port::WriteResult failure;
  {
    const auto file = tssim::port::ReplacingFile::open(dir.file("a"), failure);
    ASSERT_TRUE(file) << failure.reason;
    file->append("new ");
    file->startFlush();
    EXPECT_EQ(dir.read("a"), "old");
  }
  EXPECT_EQ(dir.read("a"), "old");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a"}));
  const auto file = tssim::port::ReplacingFile::open(dir.file("a"), failure);
  ASSERT_TRUE(file) << failure.reason;
  for (const char* part : {"new ", "", "bytes"}) file->append(part);
  file->startFlush();
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(dir.read("a"), "new bytes");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(tssim::port::ReplacingFile::open(dir.file("no/such/a"), failure));
  EXPECT_EQ(failure.reason, "No such file or directory");
}

}  // namespace

namespace {

// Fails the one file operation it is given, with EIO.
class FailOne : public tssim::port::FileFaults {
 public:
  explicit FailOne(tssim::port::FileOperation op) : op_(op) {}
  int before(tssim::port::FileOperation op, std::string_view) override {
    return op == op_ ? EIO : 0;
  }

 private:
  tssim::port::FileOperation op_;
};

// A directory's lock and the directories made ask the fault seam (on every
// system: the test of a lock's failure is this one): a failed open or lock
// is the lock not taken, its file named; a failed make says the reason.
TEST(FileFaultSeam, ALockAndADirectoryMadeAskIt) {
  using tssim::port::DirectoryLock;
  using tssim::port::FileOperation;
  ScratchDir dir;
  for (const FileOperation op : {FileOperation::kOpen, FileOperation::kLock}) {
    FailOne fault(op);
    const tssim::port::ScopedFileFaults scoped(fault);
    std::string failure;
    const auto lock =
        DirectoryLock::take(dir.path(), "held.lock", DirectoryLock::Kind::kExclusive, {}, failure);
    EXPECT_EQ(lock, nullptr) << static_cast<int>(op);
    EXPECT_EQ(failure.rfind(dir.file("held.lock") + ": ", 0), 0u) << failure;
  }
  {
    FailOne fault(FileOperation::kOpen);
    const tssim::port::ScopedFileFaults scoped(fault);
    EXPECT_EQ(tssim::port::makeDirectories(dir.file("a/b")), std::strerror(EIO));
    EXPECT_FALSE(dir.exists("a"));
  }
  std::string failure;
  EXPECT_NE(DirectoryLock::take(dir.path(), "held.lock", DirectoryLock::Kind::kExclusive, {},
                                failure),
            nullptr)
      << failure;
  EXPECT_EQ(tssim::port::makeDirectories(dir.file("a/b")), "");
  EXPECT_TRUE(tssim::port::isDirectory(dir.file("a/b")));
}

}  // namespace
