#include "freshscan/directory_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace fresh {
namespace {

TEST(DirectoryStackTest, PathsComeBackLastFirstEachWithItsLongForm) {
  DirectoryStack stack;
  CreateStack(stack);
  PushDirectory("D:\\SRC", stack, "D:\\src");
  PushDirectory("D:\\A_B~1", stack, "D:\\a b\\with \\ and spaces");
  PushDirectory("D:\\PLAIN", stack);  // no long form, as without long names
  std::string long_path = "left over";
  EXPECT_EQ(PopDirectory(stack, &long_path), "D:\\PLAIN");
  EXPECT_EQ(long_path, "");
  EXPECT_EQ(PopDirectory(stack, &long_path), "D:\\A_B~1");
  EXPECT_EQ(long_path, "D:\\a b\\with \\ and spaces");
  EXPECT_EQ(PopDirectory(stack), "D:\\SRC");  // the long form may be left unasked
  EXPECT_TRUE(stack.StackEmpty);
  EXPECT_EQ(PopDirectory(stack, &long_path), "");
  DestroyStack(stack);
}

}  // namespace
}  // namespace fresh
