#include "platform/vfat_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace fresh {
namespace {

using Entry = std::array<uint8_t, 32>;

Entry ShortEntry(const char (&name)[12]) {
  Entry entry{};
  std::memcpy(entry.data(), name, 11);
  entry[11] = 0x20;
  return entry;
}

// The slots of `units` for the short entry `entry`, in on-disk order (last part first), laid
// out as Windows writes them: a NUL after the name unless it fills its last slot, then 0xFFFF.
std::vector<Entry> Slots(const std::u16string& units, const Entry& entry) {
  static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const int count = static_cast<int>((units.size() + 12) / 13);
  std::vector<Entry> slots;
  for (int sequence = count; sequence >= 1; --sequence) {
    Entry slot{};
    slot[0] = static_cast<uint8_t>(sequence | (sequence == count ? 0x40 : 0));
    slot[11] = 0x0F;
    slot[13] = ShortNameChecksum(entry.data());
    for (int i = 0; i < 13; ++i) {
      const std::size_t at = static_cast<std::size_t>((sequence - 1) * 13 + i);
      const uint16_t unit = at < units.size() ? units[at] : at == units.size() ? 0 : 0xFFFF;
      slot[kOffsets[i]] = static_cast<uint8_t>(unit & 0xFF);
      slot[kOffsets[i] + 1] = static_cast<uint8_t>(unit >> 8);
    }
    slots.push_back(slot);
  }
  return slots;
}

std::string Assemble(const std::vector<Entry>& slots, const Entry& entry) {
  VfatNameAssembler assembler;
  for (const Entry& slot : slots) assembler.AddSlot(slot.data());
  return assembler.TakeFor(entry.data());
}

TEST(ShortNameChecksumTest, MatchesTheChecksumOfAKnownEntry) {
  // "README  TXT", whose checksum Windows and mkfs.fat write as 0x73.
  EXPECT_EQ(ShortNameChecksum(reinterpret_cast<const uint8_t*>("README  TXT")), 0x73);
}

TEST(VfatNameAssemblerTest, SoundSlotsSpellTheNameInUtf8) {
  const Entry entry = ShortEntry("PACKAG~1JSO");
  const struct {
    std::u16string units;
    std::string name;
  } cases[] = {
      {u"package.json", "package.json"},
      {u"exactly13char", "exactly13char"},  // fills its slot: no NUL
      {u"A name of three slots, thirty-nine", "A name of three slots, thirty-nine"},
      {u"caf\u00e9 \u65e5\u672c", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {u"smile \U0001F600", "smile \xF0\x9F\x98\x80"},
      {std::u16string(u"half ") + char16_t{0xD800} + u"x", "half ?x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Assemble(Slots(c.units, entry), entry), c.name) << c.name;
}

TEST(VfatNameAssemblerTest, DamagedOrOrphanedSlotsGiveNoName) {
  const Entry entry = ShortEntry("LONGNA~1TXT");
  const Entry other = ShortEntry("OTHER   TXT");
  const std::u16string units = u"a long name of thirty characters";
  const std::vector<Entry> sound = Slots(units, entry);
  ASSERT_EQ(sound.size(), 3u);
  ASSERT_EQ(Assemble(sound, entry), "a long name of thirty characters");

  std::vector<Entry> bad_checksum = sound;
  bad_checksum[1][13] ^= 1;
  std::vector<Entry> missing_middle = {sound[0], sound[2]};
  std::vector<Entry> no_first = {sound[1], sound[2]};
  std::vector<Entry> twice = {sound[0], sound[1], sound[1], sound[2]};
  std::vector<Entry> garbage_after_nul = Slots(u"short", entry);
  garbage_after_nul[0][16] = 'x';  // the unit after the NUL
  std::vector<Entry> slash = Slots(u"..\\..\\etc", entry);
  std::vector<Entry> dot_dot = Slots(u"..", entry);
  // Two slots for a name that one holds whole: the first all padding.
  std::vector<Entry> padding_slot = Slots(u"thirteen char", entry);
  padding_slot.insert(padding_slot.begin(), padding_slot[0]);
  padding_slot[0][0] = 0x42;
  padding_slot[1][0] = 0x01;
  for (int at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
    padding_slot[0][at] = padding_slot[0][at + 1] = 0xFF;
  }

  EXPECT_EQ(Assemble(sound, other), "");  // orphaned: another entry follows
  EXPECT_EQ(Assemble(bad_checksum, entry), "");
  EXPECT_EQ(Assemble(missing_middle, entry), "");
  EXPECT_EQ(Assemble(no_first, entry), "");
  EXPECT_EQ(Assemble(twice, entry), "");
  EXPECT_EQ(Assemble(garbage_after_nul, entry), "");
  EXPECT_EQ(Assemble(slash, entry), "");
  EXPECT_EQ(Assemble(dot_dot, entry), "");
  EXPECT_EQ(Assemble(padding_slot, entry), "");
}

TEST(VfatNameAssemblerTest, ARunEndsAtItsEntryOrAtADeletedOne) {
  const Entry first = ShortEntry("FIRST~1 TXT");
  const Entry second = ShortEntry("SECOND~1TXT");
  VfatNameAssembler assembler;
  for (const Entry& slot : Slots(u"first long.txt", first)) assembler.AddSlot(slot.data());
  EXPECT_EQ(assembler.TakeFor(first.data()), "first long.txt");
  // The same slots do not name the next entry too, even with the same checksum.
  EXPECT_EQ(assembler.TakeFor(first.data()), "");

  for (const Entry& slot : Slots(u"second long.txt", second)) assembler.AddSlot(slot.data());
  assembler.Reset();  // a deleted entry between the slots and their entry
  EXPECT_EQ(assembler.TakeFor(second.data()), "");
}

}  // namespace
}  // namespace fresh
