/*
 * Checks ReadPartitionTable against disks built in memory byte by byte, along with the text
 * helpers and the window source. Disk writes MBR and EBR slots and signatures. GptDisk adds a
 * protective MBR, an entry array and two headers, with checksums from a bit-by-bit CRC kept apart
 * from the reader's table-driven one. ExpectTable reads a disk and compares every listed
 * partition, while TableError expects a refusal with an empty list and returns the message for
 * tests to search. Tests change bytes after building a disk to break one field at a time.
 */
#include "platform/partition_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fresh {
namespace {

// A disk in memory, with helpers that write tables byte by byte as partitioning tools do.
struct Disk {
  // Zero-filled, so every slot and sector not written stays empty.
  explicit Disk(uint64_t sectors, uint32_t sector_size = 512)
      : sector_size(sector_size), bytes(sectors * sector_size) {}

  // Writes the low width bytes of value, little-endian; at() throws on a write past the disk
  // rather than growing it.
  void Put(uint64_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }

  // Slot `slot` of the MBR or EBR at `sector`, and the sector's signature.
  void Entry(uint64_t sector, int slot, uint8_t type, uint64_t first, uint64_t count,
             uint8_t boot = 0) {
    // Slot offset within the sector: 446 plus 16 per slot. Only the boot byte, type, start and
    // size are written, and every call signs the sector.
    const uint64_t at = sector * sector_size + 446 + slot * 16;
    bytes.at(at) = boot;
    bytes.at(at + 4) = type;
    Put(at + 8, first, 4);
    Put(at + 12, count, 4);
    Sign(sector);
  }
  // Through the little-endian Put this stores 0x55 at byte 510 and 0xAA at 511.
  void Sign(uint64_t sector) { Put(sector * sector_size + 510, 0xAA55, 2); }

  std::unique_ptr<BlockSource> Source() const { return MakeMemoryBlockSource(bytes); }

  uint32_t sector_size;
  std::vector<uint8_t> bytes;
};

// CRC-32 as GPT uses it, bit by bit.
uint32_t Crc(const uint8_t* p, std::size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // xored in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

constexpr uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr uint8_t kLinuxData[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                    0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// An all-zero type marks a GPT entry as unused.
constexpr uint8_t kUnused[16] = {};

struct GptPart {
  const uint8_t* type;
  uint64_t first;
  uint64_t last;
};

// A GPT disk: protective MBR, header at sector 1 with its entries from sector 2, and the
// backup header in the last sector sharing the same entries.
struct GptDisk : Disk {
  // The protective slot covers sectors 1 to sectors - 1. Entries are written in order from sector
  // 2, each with a nonzero byte 16. first_usable is the sector after the array: 128 entries of 128
  // bytes take 32 sectors of 512, so 34. The array CRC is worked out before the headers, which
  // carry it.
  GptDisk(uint64_t sectors, std::vector<GptPart> parts, uint32_t entry_count = 128,
          uint32_t sector_size = 512)
      : Disk(sectors, sector_size) {
    Entry(0, 0, 0xEE, 1, sectors - 1);
    const uint64_t array_bytes = uint64_t{entry_count} * 128;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const uint64_t at = 2 * sector_size + i * 128;
      std::memcpy(&bytes.at(at), parts[i].type, 16);
      bytes.at(at + 16) = static_cast<uint8_t>(i + 1);  // a unique partition GUID
      Put(at + 32, parts[i].first, 8);
      Put(at + 40, parts[i].last, 8);
    }
    // A declared array larger than the disk gets the checksum of what there is.
    const uint32_t array_crc = Crc(&bytes.at(2 * sector_size),
                                   std::min<uint64_t>(array_bytes, bytes.size() - 3 * sector_size));
    first_usable = 2 + (array_bytes + sector_size - 1) / sector_size;
    WriteHeader(1, sectors - 1, array_crc, entry_count);
    WriteHeader(sectors - 1, 1, array_crc, entry_count);
  }

  // Each header points to the other and both share the array at sector 2 and the last usable
  // sector, sectors - 2. The CRC field is zeroed before the CRC over the first 92 bytes is taken,
  // as the reader does when it checks it.
  void WriteHeader(uint64_t lba, uint64_t other, uint32_t array_crc, uint32_t entry_count) {
    const uint64_t at = lba * sector_size;
    std::memcpy(&bytes.at(at), "EFI PART", 8);
    Put(at + 8, 0x00010000, 4);
    Put(at + 12, 92, 4);
    Put(at + 24, lba, 8);
    Put(at + 32, other, 8);
    Put(at + 40, first_usable, 8);
    Put(at + 48, bytes.size() / sector_size - 2, 8);
    Put(at + 72, 2, 8);
    Put(at + 80, entry_count, 4);
    Put(at + 84, 128, 4);
    Put(at + 88, array_crc, 4);
    Put(at + 16, 0, 4);
    Put(at + 16, Crc(&bytes.at(at), 92), 4);
  }

  uint64_t first_usable = 0;
};

struct Expected {
  int number;
  uint64_t first;
  uint64_t count;
  PartitionKind kind;
};

// Always reads with a sector size of 512, so comparing table.sector_size with the disk's shows the
// reader finding a 4096-byte GPT without being told.
void ExpectTable(const Disk& disk, PartitionScheme scheme, const std::vector<Expected>& expected) {
  PartitionTable table;
  std::string error;
  auto source = disk.Source();
  ASSERT_TRUE(ReadPartitionTable(*source, 512, &table, &error)) << error;
  EXPECT_EQ(table.scheme, scheme);
  EXPECT_EQ(table.sector_size, disk.sector_size);
  ASSERT_EQ(table.partitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Partition& part = table.partitions[i];
    EXPECT_EQ(part.number, expected[i].number) << i;
    EXPECT_EQ(part.first_sector, expected[i].first) << i;
    EXPECT_EQ(part.sector_count, expected[i].count) << i;
    EXPECT_EQ(part.kind, expected[i].kind) << i;
  }
}

// Also checks that a refusal leaves no partitions behind.
std::string TableError(const Disk& disk) {
  PartitionTable table;
  std::string error;
  auto source = disk.Source();
  EXPECT_FALSE(ReadPartitionTable(*source, 512, &table, &error));
  EXPECT_TRUE(table.partitions.empty());
  return error;
}

constexpr PartitionKind kFat = PartitionKind::kFat;
constexpr PartitionKind kOther = PartitionKind::kOther;

// Slot 2 is empty, so the Linux partition in slot 3 is number 4, and logical drives start at 5.
// The drives at 1000 + 63 and 1500 + 1 lie inside the extended partition, sectors 1000 to 2999.
TEST(PartitionTableTest, ReadsPrimaryAndLogicalPartitionsInLinuxOrder) {
  Disk disk(4000);
  disk.Entry(0, 0, 0x06, 63, 937, 0x80);
  disk.Entry(0, 1, 0x0F, 1000, 2000);
  disk.Entry(0, 3, 0x83, 3000, 1000);
  // Two logical drives: each EBR holds its drive (from the EBR) and the link to the next
  // (from the start of the extended partition).
  disk.Entry(1000, 0, 0x0E, 63, 437);
  disk.Entry(1000, 1, 0x05, 500, 1500);
  disk.Entry(1500, 0, 0x0C, 1, 1499);
  ExpectTable(disk, PartitionScheme::kMbr,
              {{1, 63, 937, kFat},
               {2, 1000, 2000, kOther},
               {4, 3000, 1000, kOther},
               {5, 1063, 437, kFat},
               {6, 1501, 1499, kFat}});
}

// Linux counts every entry with a size, whatever its type: a logical entry of type 0 takes its
// number, and the drives behind it keep theirs (5, 6, 7, as partx numbers them).
TEST(PartitionTableTest, EntriesOfType0WithASizeAreNumberedAsLinuxNumbersThem) {
  Disk disk(4000);
  disk.Entry(0, 0, 0x05, 1000, 3000);
  disk.Entry(1000, 0, 0x00, 63, 437);
  disk.Entry(1000, 1, 0x05, 500, 1000);
  disk.Entry(1500, 0, 0x06, 63, 437);
  disk.Entry(1500, 1, 0x05, 1000, 1000);
  disk.Entry(2000, 0, 0x06, 63, 937);
  disk.Entry(2000, 1, 0x00, 0, 0);        // no size: no number
  disk.Entry(2000, 2, 0x00, 5000, 9000);  // a stray in a last slot: garbage, no number
  ExpectTable(disk, PartitionScheme::kMbr,
              {{1, 1000, 3000, kOther},
               {5, 1063, 437, kOther},
               {6, 1563, 437, kFat},
               {7, 2063, 937, kFat}});
  // A stray of type 0 in the first two slots still takes its number, unlisted.
  disk.Entry(1500, 0, 0x00, 9000, 9000);
  ExpectTable(disk, PartitionScheme::kMbr,
              {{1, 1000, 3000, kOther}, {5, 1063, 437, kOther}, {7, 2063, 937, kFat}});
}

TEST(PartitionTableTest, TypesThatAreNotFatAreNeverFat) {
  const std::vector<std::pair<uint8_t, PartitionKind>> cases = {{0x01, kFat},
                                                                {0x04, kFat},
                                                                {0x06, kFat},
                                                                {0x0B, kFat},
                                                                {0x0C, kFat},
                                                                {0x0E, kFat},
                                                                {0x16, PartitionKind::kHiddenFat},
                                                                {0xEF, PartitionKind::kHiddenFat},
                                                                {0x07, kOther},
                                                                {0x83, kOther},
                                                                {0x82, kOther},
                                                                {0xA5, kOther},
                                                                {0x27, kOther}};
  for (const auto& [type, kind] : cases) {
    // Each case is a fresh 100-sector disk with one slot covering sectors 10 to 59.
    Disk disk(100);
    disk.Entry(0, 0, type, 10, 50);
    ExpectTable(disk, PartitionScheme::kMbr, {{1, 10, 50, kind}});
  }
}

TEST(PartitionTableTest, AFirstSectorWithoutATableIsNone) {
  // unsigned_disk has a slot with type and size but no signature; empty is signed with every slot
  // empty; tiny has no bytes, so the first read fails. Each is read as no table, not as an error.
  Disk unsigned_disk(100);
  unsigned_disk.Put(446 + 4, 0x06, 1);
  unsigned_disk.Put(446 + 12, 50, 4);
  Disk boot_code(100);  // a boot indicator that is neither 0 nor 0x80: code, not a table
  boot_code.Entry(0, 0, 0x06, 10, 50, 0x12);
  Disk empty(100);
  empty.Sign(0);
  Disk tiny(0);
  for (const Disk* disk : {&unsigned_disk, &boot_code, &empty, &tiny}) {
    ExpectTable(*disk, PartitionScheme::kNone, {});
  }
}

TEST(PartitionTableTest, AnEmptyExtendedPartitionHoldsNoLogicalDrive) {
  // Sector 100 is all zero: it has no signature, but it is blank and first in the chain, so the
  // walk ends with no logical drive.
  Disk disk(1000);
  disk.Entry(0, 0, 0x05, 100, 900);
  ExpectTable(disk, PartitionScheme::kMbr, {{1, 100, 900, kOther}});
}

TEST(PartitionTableTest, BadMbrTablesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    void (*make)(Disk&);
    const char* message;
  };
  const Case cases[] = {
      {"primaries overlap",
       [](Disk& d) {
         d.Entry(0, 0, 0x06, 10, 100);
         d.Entry(0, 1, 0x83, 109, 10);
       },
       "partitions 1 and 2 overlap"},
      {"past the end", [](Disk& d) { d.Entry(0, 0, 0x06, 10, 1000); }, "lies outside the disk"},
      {"over the table itself", [](Disk& d) { d.Entry(0, 2, 0x06, 0, 10); },
       "partition 3 (sectors 0 to 9) lies outside the disk"},
      {"an extended partition overlaps a primary one",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 100);
         d.Entry(0, 1, 0x06, 150, 100);
       },
       "partitions 1 and 2 overlap"},
      {"chain loops back to its start",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 400);
         d.Entry(100, 0, 0x06, 1, 10);
         d.Entry(100, 1, 0x05, 50, 10);
         d.Entry(150, 0, 0x06, 1, 10);
         // A link with start 0 points back to ext_first 100, which was already visited.
         d.Entry(150, 1, 0x05, 0, 10);
       },
       "loops back to sector 100"},
      {"chain links to itself",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 400);
         // The record at 100 holds only a link; 100 + 50 = 150, and the record there links to 150
         // again.
         d.Entry(100, 1, 0x05, 50, 10);
         d.Entry(150, 1, 0x05, 50, 10);
       },
       "loops back to sector 150"},
      {"chain links outside its extended partition",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 100);
         d.Entry(100, 0, 0x06, 1, 10);
         // The link 100 + 300 = 400 lies past the extended partition's end at 200.
         d.Entry(100, 1, 0x05, 300, 10);
       },
       "links to sector 400, outside its extended partition"},
      {"logical drive past its extended partition",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 100);
         // 101 + 100 runs to sector 200, one past the last sector 199.
         d.Entry(100, 0, 0x06, 1, 100);
       },
       "partition 5 (sectors 101 to 200) lies outside its extended partition"},
      {"logical drives overlap",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 400);
         d.Entry(100, 0, 0x06, 1, 100);
         d.Entry(100, 1, 0x05, 50, 100);
         // Drive 5 covers 101 to 200, and drive 6 starts at 151.
         d.Entry(150, 0, 0x06, 1, 10);
       },
       "partitions 5 and 6 overlap"},
      {"damaged record in the chain",
       [](Disk& d) {
         d.Entry(0, 0, 0x05, 100, 400);
         d.Entry(100, 0, 0x06, 1, 10);
         d.Entry(100, 1, 0x05, 50, 10);
         // Sector 150 never gets a signature; as it is not the chain's first record, it is refused
         // whether blank or not.
         d.Put(150 * 512 + 446, 0x1234, 2);
       },
       "the extended boot record at sector 150 is damaged"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh 1000-sector disk.
    Disk disk(1000);
    c.make(disk);
    EXPECT_NE(TableError(disk).find(c.message), std::string::npos)
        << c.name << ": " << TableError(disk);
  }
}

// Each EBR links to the next: as many logical drives as `count`, or as many EBRs that hold
// nothing but their link, then the walk's bound.
TEST(PartitionTableTest, ALongChainOfLogicalDrivesIsBounded) {
  // Record i sits at sector 2 + 2i with its drive in the next sector, and its link 2(i + 1),
  // counted from the extended start at 2, points to the next record. With count 252, 253
  // partitions fit and the last is number 256. With 257 or 5000, drives reach the partition bound
  // first, and link-only records reach the record bound.
  for (const bool drives : {true, false}) {
    for (const std::size_t count : {kMaxPartitions - 4, kMaxPartitions + 1, std::size_t{5000}}) {
      Disk disk(2 * count + 10);
      disk.Entry(0, 0, 0x05, 2, 2 * count);
      for (std::size_t i = 0; i < count; ++i) {
        const uint64_t ebr = 2 + 2 * i;
        // A record holding only a link, or nothing at the chain's end, still needs its signature
        // to count as sound.
        disk.Sign(ebr);
        if (drives) disk.Entry(ebr, 0, 0x06, 1, 1);
        if (i + 1 < count) disk.Entry(ebr, 1, 0x05, 2 * (i + 1), 2);
      }
      PartitionTable table;
      std::string error;
      auto source = disk.Source();
      const bool read = ReadPartitionTable(*source, 512, &table, &error);
      if (count + 1 <= kMaxPartitions) {
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(table.partitions.size(), drives ? count + 1 : 1);
        if (drives) {
          EXPECT_EQ(table.partitions.back().number, static_cast<int>(count + 4));
        }
      } else {
        EXPECT_FALSE(read);
        EXPECT_NE(error.find(drives ? "more than 256 partitions" : "more than 256 extended boot"),
                  std::string::npos)
            << error;
      }
    }
  }
}

TEST(PartitionTableTest, ReadsAGptInEntryOrder) {
  // An entry whose type is all zero is unused: left out, its number kept by no other.
  GptDisk disk(2000, {{kLinuxData, 100, 199}, {kUnused, 0, 0}, {kBasicData, 200, 999}});
  // Counts are last - first + 1: 100 and 800.
  ExpectTable(disk, PartitionScheme::kGpt, {{1, 100, 100, kOther}, {3, 200, 800, kFat}});
}

TEST(PartitionTableTest, FindsTheGptOfA4096ByteSectorDisk) {
  // 300 sectors of 4096 bytes; the partition from 10 to 99 is 90 sectors.
  GptDisk disk(300, {{kBasicData, 10, 99}}, 128, 4096);
  ExpectTable(disk, PartitionScheme::kGpt, {{1, 10, 90, kFat}});
}

TEST(PartitionTableTest, ABrokenPrimaryGptHeaderFallsBackToTheBackup) {
  GptDisk disk(2000, {{kBasicData, 100, 199}});
  disk.bytes[512 + 40] ^= 1;  // first usable sector, under the header's checksum
  ExpectTable(disk, PartitionScheme::kGpt, {{1, 100, 100, kFat}});
  // With the backup broken too, the error names sector 1, the first real failure.
  disk.bytes[1999 * 512 + 40] ^= 1;
  EXPECT_NE(TableError(disk).find("GPT header at sector 1 fails its checksum"), std::string::npos)
      << TableError(disk);
}

TEST(PartitionTableTest, BadGptTablesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    GptDisk disk;
    const char* message;
  };
  std::vector<GptPart> many;
  // 257 single-sector partitions from sector 600, in an array of 512 entries: one past the bound.
  for (uint64_t i = 0; i < kMaxPartitions + 1; ++i) many.push_back({kBasicData, 600 + i, 600 + i});
  Case cases[] = {
      {"overlap", GptDisk(2000, {{kBasicData, 100, 199}, {kBasicData, 150, 300}}),
       "partitions 1 and 2 overlap"},
      {"past the usable sectors", GptDisk(2000, {{kBasicData, 100, 1999}}),
       "partition 1 (sectors 100 to 1999) lies outside the usable sectors"},
      {"ends before it starts", GptDisk(2000, {{kBasicData, 100, 99}}), "ends before it starts"},
      {"thousands of entries", GptDisk(2000, {}, 100000), "declares 100000 entries"},
      {"more partitions than the bound", GptDisk(2000, many, 512), "more than 256 partitions"},
      {"damaged entries", GptDisk(2000, {{kBasicData, 100, 199}}), "entries fail their checksum"},
      {"header only", GptDisk(2000, {}), "no GPT header"},
  };
  // Indexes follow the order of cases. Byte 33 lies in the first entry's start field and changes
  // after the array CRC was taken; both headers share the array, so both fail.
  cases[5].disk.bytes[2 * 512 + 33] ^= 1;
  // Everything after the protective MBR is zeroed, so neither size finds a signature at either
  // place, and the message for a protective MBR without a header is given.
  std::fill(cases[6].disk.bytes.begin() + 512, cases[6].disk.bytes.end(), 0);
  for (const Case& c : cases) {
    EXPECT_NE(TableError(c.disk).find(c.message), std::string::npos)
        << c.name << ": " << TableError(c.disk);
  }
}

TEST(PartitionTableTest, DescribesPartitionsForTheUser) {
  Partition fat;
  fat.number = 5;
  fat.mbr_type = 0x0E;
  fat.first_sector = 2048;
  fat.sector_count = 40960;
  // 40960 sectors of 512 are exactly 20 MiB.
  EXPECT_EQ(DescribePartition(fat, 512),
            "partition 5: type 0x0E FAT16 LBA, start sector 2048, 40960 sectors (20.0 MiB)");
  Partition unknown;
  unknown.number = 1;
  unknown.mbr_type = 0x42;
  unknown.first_sector = 63;
  unknown.sector_count = 100;
  EXPECT_EQ(DescribePartition(unknown, 512),
            "partition 1: type 0x42, start sector 63, 100 sectors (50 KiB)");
  Partition gpt;
  std::copy(kLinuxData, kLinuxData + 16, gpt.gpt_type.begin());
  EXPECT_EQ(DescribePartitionType(gpt), "Linux filesystem");
  // The first stored byte is printed last in the first group, so the change shows there and no
  // name matches.
  gpt.gpt_type[0] ^= 0xFF;
  EXPECT_EQ(DescribePartitionType(gpt), "0FC63D50-8483-4772-8E79-3D69D8477DE4");
}

TEST(PartitionTableTest, AWindowShowsOnlyItsBytes) {
  std::vector<uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  auto window = MakeWindowBlockSource(MakeMemoryBlockSource(bytes), 10, 20);
  EXPECT_EQ(window->Size(), 20u);
  uint8_t got[20] = {};
  ASSERT_TRUE(window->Read(0, got, 20));
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[19], 29);
  EXPECT_TRUE(window->Read(19, got, 1));
  EXPECT_FALSE(window->Read(19, got, 2));
  // An offset past the window's end fails even for zero bytes, and the largest offset fails
  // without wrapping.
  EXPECT_FALSE(window->Read(21, got, 0));
  EXPECT_FALSE(window->Read(~uint64_t{0}, got, 1));
}

// A source of 100 bytes that records the spans it is asked to fetch ahead.
class HintedSource : public BlockSource {
 public:
  explicit HintedSource(std::vector<std::pair<uint64_t, uint64_t>>* hints) : hints_(hints) {}
  bool Read(uint64_t, void*, std::size_t) override { return false; }
  uint64_t Size() override { return 100; }
  void ReadSoon(uint64_t offset, uint64_t size) override { hints_->push_back({offset, size}); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>>* hints_;
};

TEST(PartitionTableTest, AWindowPassesOnHintsForItsBytesOnly) {
  std::vector<std::pair<uint64_t, uint64_t>> hints;
  auto window = MakeWindowBlockSource(std::make_shared<HintedSource>(&hints), 10, 20);
  window->ReadSoon(0, 5);
  window->ReadSoon(15, 100);  // cut at the window's end
  window->ReadSoon(20, 1);    // past it: nothing
  window->ReadSoon(~uint64_t{0}, 1);
  // Hints at 20 and beyond are dropped; the others are moved up by 10 and clipped at the window's
  // end, 30.
  EXPECT_EQ(hints, (std::vector<std::pair<uint64_t, uint64_t>>{{10, 5}, {25, 5}}));
}

}  // namespace
}  // namespace fresh
