#include "platform/fat_name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fresh {
namespace {

FatSubdirectory At(uint32_t cluster) { return {cluster, uint64_t{cluster} * 32}; }

TEST(FatNameIndexTest, FindsANameInItsOwnDirectoryOnly) {
  FatNameIndex index;
  EXPECT_EQ(index.Find(0, "DOS"), nullptr);
  ASSERT_TRUE(index.AddName(0, "DOS", At(5)));
  ASSERT_TRUE(index.AddName(5, "DOS", At(9)));
  // Names that differ from DOS by a byte, a length or a trailing byte are other names.
  for (const char* other : {"DOS.", "DO", "DOT", "dos", "DOS_"}) {
    EXPECT_EQ(index.Find(0, other), nullptr) << other;
  }
  EXPECT_EQ(index.Find(0, std::string("DOS\0", 4)), nullptr);
  EXPECT_EQ(index.Find(9, "DOS"), nullptr);
  ASSERT_NE(index.Find(0, "DOS"), nullptr);
  EXPECT_EQ(index.Find(0, "DOS")->first_cluster, 5u);
  EXPECT_EQ(index.Find(0, "DOS")->entry_offset, 5u * 32);
  ASSERT_NE(index.Find(5, "DOS"), nullptr);
  EXPECT_EQ(index.Find(5, "DOS")->first_cluster, 9u);
}

TEST(FatNameIndexTest, TheFirstEntryOfANameStays) {
  FatNameIndex index;
  EXPECT_TRUE(index.AddName(7, "TWIN.DIR", At(11)));
  EXPECT_FALSE(index.AddName(7, "TWIN.DIR", At(12)));
  ASSERT_NE(index.Find(7, "TWIN.DIR"), nullptr);
  EXPECT_EQ(index.Find(7, "TWIN.DIR")->first_cluster, 11u);
  EXPECT_EQ(index.size(), 1u);
}

// Names of 1 to 12 bytes, any byte from 0x80 up among them, are kept; a longer one is not.
TEST(FatNameIndexTest, KeepsNamesOfUpToTwelveBytes) {
  FatNameIndex index;
  for (const char* name : {"A", "\x80\xE9", "12345678.ABC", "_", "A.B"}) {
    EXPECT_TRUE(index.AddName(3, name, At(4))) << name;
    EXPECT_NE(index.Find(3, name), nullptr) << name;
  }
  EXPECT_FALSE(index.AddName(3, "123456789.ABC", At(4)));
  EXPECT_EQ(index.Find(3, "123456789.ABC"), nullptr);
  EXPECT_EQ(index.Find(3, "12345678.AB"), nullptr);
}

TEST(FatNameIndexTest, RemembersEachDirectorysStatus) {
  FatNameIndex index;
  EXPECT_FALSE(index.StatusOf(0).has_value());
  index.AddDirectory(0, 0);
  index.AddDirectory(40, 31);
  EXPECT_EQ(index.StatusOf(0), std::optional<uint16_t>(0));
  EXPECT_EQ(index.StatusOf(40), std::optional<uint16_t>(31));
  EXPECT_FALSE(index.StatusOf(41).has_value());
  EXPECT_EQ(index.size(), 2u);
}

// A root of 65,534 directories and one name in each of them, as the widest FAT32 root holds:
// every name is found in its directory after the tables grew, looked up as a walk does (the
// root's names last to first, each between lookups in other directories), until Clear
// forgets them all.
TEST(FatNameIndexTest, AWideRootAndClear) {
  FatNameIndex index;
  constexpr uint32_t kCount = 65534;
  for (uint32_t n = 0; n < kCount; ++n) {
    ASSERT_TRUE(index.AddName(2, "W" + std::to_string(n), At(n + 3)));
    ASSERT_TRUE(index.AddName(n + 3, "SUB", At(n + 100000)));
    index.AddDirectory(n + 3, 0);
  }
  index.AddDirectory(2, 0);
  EXPECT_EQ(index.size(), 3 * kCount + 1);
  for (uint32_t n = kCount; n-- > 0;) {
    const FatSubdirectory* found = index.Find(2, "W" + std::to_string(n));
    ASSERT_NE(found, nullptr) << n;
    ASSERT_EQ(found->first_cluster, n + 3);
    ASSERT_EQ(index.Find(n + 3, "SUB")->first_cluster, n + 100000);
  }
  EXPECT_EQ(index.Find(2, "W65534"), nullptr);
  EXPECT_EQ(index.Find(3, "W0"), nullptr);

  index.Clear();
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.Find(2, "W0"), nullptr);
  EXPECT_FALSE(index.StatusOf(2).has_value());
  EXPECT_TRUE(index.AddName(2, "W0", At(8)));
  EXPECT_EQ(index.Find(2, "W0")->first_cluster, 8u);
}

}  // namespace
}  // namespace fresh
