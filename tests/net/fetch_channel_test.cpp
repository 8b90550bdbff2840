/*
 * Checks how a record of seven byte strings travels through a channel's byte stream. Writing lays
 * the items out from offset zero, each behind a four-byte length, and leaves older bytes beyond
 * the new record in place. Reading decodes seven entries from the start, whatever follows them,
 * and gives nothing if the stream ends too early. Taking decodes in the same way but also empties
 * the stream, and it can hand back the very buffers that were moved in.
 */
#include "net/fetch_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace talmeric {
namespace {

// A plain literal ends at its first zero byte; data with zero bytes inside has to come as a
// string_view with an explicit length.
byte_string b(std::string_view bytes) {
  return byte_string(bytes);
}

// Items 3, 4 and 6 stay empty, item 5 holds a zero byte and item 7 bytes above 0x7F, so a round
// trip depends on the stored lengths and not on terminators.
fetch_record sample_record() {
  fetch_record record;
  record.item(1) = b("http://hosta/");
  record.item(2) = b("GET");
  record.item(5) = b(std::string_view("a\0b", 3));
  record.item(7) = b("\xD5\xE6");
  return record;
}

// Item numbers start at 1 while the array starts at 0: item 7 is items[6], and 0 and 8 throw.
TEST(FetchRecord, ItemsAreNumberedOneToSeven) {
  fetch_record record;
  record.set_item_text(7, text("x"));
  EXPECT_EQ(record.items[6], b("x"));
  EXPECT_THROW(record.item(0), std::out_of_range);
  EXPECT_THROW(record.item(8), std::out_of_range);
}

TEST(FetchRecord, AnItemReadAsTextEndsAtItsFirstZeroByte) {
  EXPECT_EQ(sample_record().item_text(5), text("a"));
}

TEST(FetchChannel, WritesSevenLengthPrefixedEntriesFromOffsetZero) {
  fetch_channel channel;
  fetch_record record;
  record.item(2) = b("GET");
  record.item(7) = b(std::string_view("\0\x01", 2));
  ASSERT_TRUE(channel.write_record(record));
  // 33 bytes in all: 4 for the empty item 1, 7 for "GET" with its length, 16 for the empty items 3
  // to 6, and 6 for the two bytes of item 7. The count is passed because the literal starts with a
  // zero byte.
  const std::string expected(
      "\0\0\0\0"
      "\x03\0\0\0GET"
      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\x02\0\0\0\0\x01",
      4 + 7 + 16 + 6);
  EXPECT_EQ(channel.stream_bytes(), expected);
}

TEST(FetchChannel, ReadsBackWhatWasWritten) {
  fetch_channel channel;
  ASSERT_TRUE(channel.write_record(sample_record()));
  const std::optional<fetch_record> read = channel.read_record();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->items, sample_record().items);
}

TEST(FetchChannel, LengthsAreLittleEndian) {
  fetch_channel channel;
  fetch_record record;
  // 0x0102 is 258 bytes, so the length is stored as 02 01 00 00.
  record.item(1) = b(std::string(0x0102, 'x'));
  ASSERT_TRUE(channel.write_record(record));
  EXPECT_EQ(channel.stream_bytes().substr(0, 4), std::string("\x02\x01\0\0", 4));
}

TEST(FetchChannel, AShorterRecordWrittenOverALongerOneReadsBackWhole) {
  fetch_channel channel;
  fetch_record longer = sample_record();
  longer.item(4) = b(std::string(100, 'h'));
  ASSERT_TRUE(channel.write_record(longer));
  const std::size_t old_size = channel.stream_bytes().size();
  fetch_record shorter;
  shorter.item(1) = b("body");
  ASSERT_TRUE(channel.write_record(shorter));
  EXPECT_EQ(channel.stream_bytes().size(), old_size);  // the old tail stays behind
  EXPECT_EQ(channel.read_record()->items, shorter.items);
}

TEST(FetchChannel, ReadingFailsWhenTheStreamEndsEarly) {
  fetch_channel channel;
  EXPECT_FALSE(channel.read_record().has_value());  // empty stream
  ASSERT_TRUE(channel.write_record(sample_record()));
  const std::string whole = channel.stream_bytes();
  // Item 7 of the sample is not empty, so even a stream that lacks just its last byte has to be
  // refused.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    channel.replace_stream_bytes(whole.substr(0, cut));
    EXPECT_FALSE(channel.read_record().has_value()) << cut;
  }
  // A length that claims more than the stream holds.
  channel.replace_stream_bytes(std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_FALSE(channel.read_record().has_value());
}

TEST(FetchChannel, BytesAfterTheSeventhEntryAreIgnored) {
  fetch_channel channel;
  // 28 zero bytes are seven lengths of zero, which is a complete record of empty items.
  channel.replace_stream_bytes(std::string(28, '\0') + "trailing");
  const std::optional<fetch_record> read = channel.read_record();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->items, fetch_record{}.items);
}

TEST(FetchChannel, AMovedRecordIsTakenBackWithoutCopyingItsBytes) {
  fetch_channel channel;
  fetch_record record = sample_record();
  record.item(1) = b(std::string(1 << 20, 'x'));
  // Noted before the move. At 1 MiB the bytes lie in a heap buffer that a move hands over, so the
  // same address afterwards proves that no copy was made.
  const char* const body = record.item(1).data();
  ASSERT_TRUE(channel.write_record(std::move(record)));
  std::optional<fetch_record> taken = channel.take_record();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->item(1).data(), body);
  EXPECT_EQ(taken->item(1).size(), std::size_t{1} << 20);
  EXPECT_EQ(taken->item(5), sample_record().item(5));
  // Taking empties the stream: a second take finds nothing.
  EXPECT_EQ(channel.stream_bytes(), "");
  EXPECT_FALSE(channel.take_record().has_value());
}

TEST(FetchChannel, TakingReadsAnyStreamAndLeavesAnUnreadableOneAlone) {
  fetch_channel channel;
  ASSERT_TRUE(channel.write_record(sample_record()));
  const std::string whole = channel.stream_bytes();
  channel.replace_stream_bytes(whole + "tail");
  std::optional<fetch_record> taken = channel.take_record();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->items, sample_record().items);

  // Item 1 needs 4 + 13 bytes, so nine bytes end in the middle of it. The failed take has to leave
  // them as they were.
  channel.replace_stream_bytes(whole.substr(0, 9));
  EXPECT_FALSE(channel.take_record().has_value());
  EXPECT_EQ(channel.stream_bytes(), whole.substr(0, 9));
}

TEST(FetchChannel, AShorterRecordMovedOverALongerOneKeepsTheOldTail) {
  fetch_channel channel;
  fetch_record longer = sample_record();
  longer.item(4) = b(std::string(100, 'h'));
  ASSERT_TRUE(channel.write_record(longer));
  const std::string before = channel.stream_bytes();
  fetch_record shorter;
  shorter.item(1) = b("body");
  ASSERT_TRUE(channel.write_record(std::move(shorter)));
  const std::string after = channel.stream_bytes();
  ASSERT_EQ(after.size(), before.size());
  // The shorter record takes 7 * 4 + 4 = 32 bytes; from there on the stream still holds the longer
  // record's bytes.
  EXPECT_EQ(after.substr(32), before.substr(32));
  EXPECT_EQ(channel.read_record()->item(1), b("body"));
}

}  // namespace
}  // namespace talmeric
