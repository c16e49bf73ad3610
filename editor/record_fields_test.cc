/*
 * Checks the record form's conversions in both directions: a PlayerRecord to the texts shown, and
 * edited texts back to a record. The number tests work in raw units, where a score counts
 * ten-thousandths of a point, and go right up to the ends of the 64-bit and 16-bit ranges. The
 * last test runs the full round trip, passing both the shown and the edited texts, because the
 * conversion back compares the two to decide which stored values to keep.
 */
#include "editor/record_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace kv {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Trailing zeros of the fraction are dropped, so raw 1235000 gives "123.5", and the sign survives
// a whole part of zero, as in "-0.0005". kMin is included because its magnitude does not fit in an
// int64_t.
TEST(RecordFields, ScoreEntryText) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {2000000, "200"},
      {1234567, "123.4567"},
      {1235000, "123.5"},
      {-50000, "-5"},
      {-5, "-0.0005"},
      {kMax, "922337203685477.5807"},
      {kMin, "-922337203685477.5808"},
  };
  for (auto [raw, text] : cases) EXPECT_EQ(ScoreEntryText(FixedPoints{raw}), text) << raw;
}

TEST(RecordFields, NumbersInRange) {
  struct Case {
    const char* text;
    int places;
    int64_t lo, hi;
    std::optional<int64_t> want;
  };
  // With four places the text is scaled by 10000 before the range test: 922337203685477 still
  // fits, and one point more does not. The rounding cases scale to 0.5, which goes to the even 0,
  // and to 1.5, which goes to 2.
  const Case cases[] = {
      {"", 0, -32768, 32767, 0},
      {"   ", 4, kMin, kMax, 0},
      {"1 2", 4, kMin, kMax, 120000},
      {" 1 2 ", 0, -32768, 32767, 12},
      {"32767", 0, -32768, 32767, 32767},
      {"32768", 0, -32768, 32767, std::nullopt},
      {"-32768", 0, -32768, 32767, -32768},
      {"-32769", 0, -32768, 32767, std::nullopt},
      {"922337203685477", 4, kMin, kMax, 922337203685477 * 10000},
      {"922337203685478", 4, kMin, kMax, std::nullopt},
      {"999999999999999", 4, kMin, kMax, std::nullopt},
      {"922337203685477.5807", 4, kMin, kMax, kMax},
      {"922337203685477.5808", 4, kMin, kMax, std::nullopt},
      {"-922337203685477.5808", 4, kMin, kMax, kMin},
      {"123.4567", 4, kMin, kMax, 1234567},
      {"0.00005", 4, kMin, kMax, 0},    // half to even
      {"0.00015", 4, kMin, kMax, 2},
      {"0.000151", 4, kMin, kMax, 2},
      {"12-3", 0, -32768, 32767, 12},   // the number ends where it cannot go on
      {"abc", 0, -32768, 32767, 0},
      {"99999999999999999999999", 0, kMin, kMax, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberInRange(c.text, c.places, c.lo, c.hi), c.want) << c.text;
}

// Fields are numbered from 1 here, while RecordTexts is indexed from 0. The score limits in the
// messages are whole points, without the fraction that the raw range still allows.
TEST(RecordFields, RefusalsOnlyForNumbersThatCannotBeStored) {
  EXPECT_EQ(FieldRefusal(2, "922337203685477"), "");
  EXPECT_EQ(FieldRefusal(2, "922337203685478"), "Too large to store: the highest score is 922,337,203,685,477.");
  EXPECT_EQ(FieldRefusal(2, "-922337203685478"), "Too small to store: the lowest score is -922,337,203,685,477.");
  EXPECT_EQ(FieldRefusal(3, "99"), "");
  EXPECT_EQ(FieldRefusal(4, "40000"), "Too large to store: the highest value is 32,767.");
  EXPECT_EQ(FieldRefusal(6, "-40000"), "Too small to store: the lowest value is -32,768.");
  // Text fields take anything.
  EXPECT_EQ(FieldRefusal(1, "99999999999999999999"), "");
  EXPECT_EQ(FieldRefusal(7, "99999999999"), "");
  EXPECT_EQ(FieldRefusal(8, "99999999999999999999"), "");
}

TEST(RecordFields, TextsWhenTheFormOpens) {
  PlayerRecord r;
  r.name = "  JANE ROE                    ";
  r.score = FixedPoints{-2500};
  r.daysPlayed = 31;
  r.handsLeft = 0;
  r.handsPlayed = -1;
  r.extraDaysToday = 2;
  r.lastPlayed = "03-15-2026";
  r.dayMarks = " XOX                           ";
  RecordTexts t = RecordFieldTexts(r);
  const char* want[8] = {"JANE ROE", "-0.25", "31", "0", "-1", "2", "03-15-2026", "XOX"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], want[i]) << "field " << i + 1;
}

TEST(RecordFields, StoresEditedFieldsAndKeepsUntouchedOnes) {
  PlayerRecord work;
  work.name = PadField("OLD", 30);
  work.score = FixedPoints{1234567};
  work.daysPlayed = 300;
  work.handsLeft = 5;
  work.handsPlayed = 6;
  work.extraDaysToday = 7;
  work.lastPlayed = "01-02-2026";
  work.dayMarks = std::string(31, 'O');
  RecordTexts shown = RecordFieldTexts(work);
  // Brings the texts to their field widths, as the form holds them; 300 days is cut to "30" here.
  for (int i = 0; i < kRecordFieldCount; ++i) shown[i] = PadField(shown[i], static_cast<size_t>(kRecordFields[i].width));

  EXPECT_EQ(RecordFromFieldTexts(work, shown, shown), work);

  RecordTexts edited = shown;
  edited[0] = PadField("  NEW NAME", 30);
  // A blank number entry is stored as 0, not treated as untouched, because it differs from the
  // shown "5".
  edited[3] = "  ";
  edited[4] = "1 ";
  edited[6] = "02-03-2026";
  PlayerRecord r = RecordFromFieldTexts(work, edited, shown);
  EXPECT_EQ(r.name, PadField("NEW NAME", 30));
  EXPECT_EQ(r.score, work.score);
  EXPECT_EQ(r.daysPlayed, 300);  // shown cut as "30", left alone: kept
  EXPECT_EQ(r.handsLeft, 0);
  EXPECT_EQ(r.handsPlayed, 1);
  EXPECT_EQ(r.extraDaysToday, 7);
  EXPECT_EQ(r.lastPlayed, "02-03-2026");
  EXPECT_EQ(r.dayMarks, work.dayMarks);
}

}  // namespace
}  // namespace kv
