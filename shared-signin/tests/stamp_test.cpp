/*
 * Checks how the signed-out-at file in a sign-in folder is read and written. Reading takes just
 * the folder and answers 0 for whatever it does not accept; writing takes the guard from
 * lock_device, so the writing tests lock first. Contents are planted and inspected with plain file
 * streams, apart from the functions under test.
 */
#include <gtest/gtest.h>
#include <signin/lock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "scratch.h"

namespace signin {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::filesystem::path& file, std::string_view text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next line runs.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST(SignedOutStamp, ReadingRules) {
  // After trimming, the text must be one decimal number with at most one sign. Values beyond 64
  // bits read as 0 and are not clamped. Some literals are split because a hex escape would
  // otherwise swallow the digits after it.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"42\n", 42},
      {" 42\n", 42},
      {"\t\r\n 42 \r\n", 42},
      {"\xE3\x80\x80"
       "42\xC2\xA0",
       42},  // Unicode blanks around it
      {"+5", 5},
      {"-5\n", -5},
      {"0007\n", 7},
      {"-0", 0},
      {"9223372036854775807\n", INT64_MAX},
      {"-9223372036854775808\n", INT64_MIN},
      {"9223372036854775808\n", 0},
      {"-9223372036854775809", 0},
      {"12a\n", 0},
      {"1 2", 0},
      {"1.5", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"--5", 0},
      {"", 0},
      {"\n", 0},
      {"\xEF\xBB\xBF"
       "42",
       0},
      {"42\xFF", 0},
  };
  const pelmo::test::TempDir dir;
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    write_text(dir.path() / "signed-out-at", content);
    EXPECT_EQ(read_signed_out_at(dir.path()), expected);
  }
}

TEST(SignedOutStamp, MissingFolderOrFileReadsZero) {
  const pelmo::test::TempDir dir;
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
  EXPECT_EQ(read_signed_out_at(dir.path() / "missing"), 0);
}

TEST(SignedOutStamp, FileOfAnotherUserIsNeitherBelievedNorWrittenInto) {
  // Root may write to the file whatever its mode, so the refusal below must come from the check of
  // its owner.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const pelmo::test::TempDir dir;
  auto guard = lock_device(dir.path(), 0s);
  ASSERT_TRUE(guard);
  const auto stamp = dir.path() / "signed-out-at";
  write_text(stamp, "42\n");
  ASSERT_EQ(::chown(stamp.c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_signed_out_at(dir.path()), 0);
  write_signed_out_at(*guard, 99);
  EXPECT_EQ(read_text(stamp), "42\n");
}

TEST(SignedOutStamp, WritesDecimalLineAndReplacesOldContent) {
  const pelmo::test::TempDir dir;
  // Longer than both new values, so leftovers of the old text would show.
  write_text(dir.path() / "signed-out-at", "123456789012345678901234567890\n");
  auto guard = lock_device(dir.path(), 0s);
  ASSERT_TRUE(guard);
  write_signed_out_at(*guard, -17);
  EXPECT_EQ(read_text(dir.path() / "signed-out-at"), "-17\n");
  write_signed_out_at(*guard, 1700000000000);
  EXPECT_EQ(read_text(dir.path() / "signed-out-at"), "1700000000000\n");
  EXPECT_EQ(read_signed_out_at(dir.path()), 1700000000000);
}

TEST(SignedOutStamp, NeverWrittenThroughALink) {
  const pelmo::test::TempDir dir;
  const auto target = dir.path() / "elsewhere";
  write_text(target, "keep\n");
  std::filesystem::create_symlink(target, dir.path() / "signed-out-at");
  auto guard = lock_device(dir.path(), 0s);
  ASSERT_TRUE(guard);
  write_signed_out_at(*guard, 99);
  EXPECT_EQ(read_text(target), "keep\n");
  // The link is neither followed nor replaced by a file.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "signed-out-at"));
}

TEST(SignedOutStamp, NotReadThroughALinkedFolder) {
  const pelmo::test::TempDir dir;
  const auto real = dir.path() / "real";
  std::filesystem::create_directory(real);
  ASSERT_EQ(::chmod(real.c_str(), 0700), 0);
  write_text(real / "signed-out-at", "42\n");
  std::filesystem::create_directory_symlink(real, dir.path() / "signin");
  EXPECT_EQ(read_signed_out_at(dir.path() / "signin"), 0);
  // The same file read directly gives 42, so the 0 above is due to the link.
  EXPECT_EQ(read_signed_out_at(real), 42);
}

}  // namespace
}  // namespace signin
