/*
 * Checks that Status separates success from failure by its code and message, and that an atomic
 * file write reports both the step that failed and the system's reason.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "durable_file.h"
#include "status.h"
#include "temp_dir.h"

namespace quorin {

namespace {

// The default-constructed Status and Status::Ok() are the same success, and success carries code
// 0.
TEST(StatusTest, OkErrorAndErrnoForms) {
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().code(), 0);

  Status refused = Status::Error(EINVAL, "Invalid seat count");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.code(), EINVAL);
  EXPECT_EQ(refused.message(), "Invalid seat count");

  // A failure never reads as success, even when no code was at hand.
  EXPECT_FALSE(Status::Error(0, "lost").ok());
  EXPECT_FALSE(Status::FromErrno(0, "lost").ok());

  Status full = Status::FromErrno(ENOSPC, "Cannot write /x.tmp");
  EXPECT_EQ(full.code(), ENOSPC);
  // FromErrno keeps the code and appends ": " and the system text for that code to the given
  // message.
  EXPECT_EQ(full.message(), "Cannot write /x.tmp: No space left on device");
}

TEST(StatusTest, AtomicWriteNamesTheStepAndTheReason) {
  TempDir dir;
  std::string path = dir.path() + "/no-such-folder/day.xml";
  Status s = WriteFileAtomically(path, "<IPLog/>");
  EXPECT_EQ(s.code(), ENOENT);
  // The write goes through path + ".tmp" first, so a missing parent folder fails when that
  // temporary file is created, with ENOENT.
  EXPECT_EQ(s.message(), "Cannot create " + path + ".tmp: No such file or directory");
  // The same content succeeds once the parent folder exists.
  EXPECT_TRUE(WriteFileAtomically(dir.path() + "/day.xml", "<IPLog/>").ok());
}

}  // namespace

}  // namespace quorin
