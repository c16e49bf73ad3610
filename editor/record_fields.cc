/*
 * Turns a player record into the eight texts of the form and the edited texts back into a record.
 * RecordFieldTexts gives the texts to show, FieldRefusal tests an edited one, and
 * RecordFromFieldTexts stores those that changed. The test and the store both read numbers through
 * FieldNumber, so they agree on range and scaling. A number that was not tested first and does not
 * fit would be stored as 0.
 */
#include "editor/record_fields.h"

#include <limits>

#include "door/number_text.h"
#include "door/output.h"

namespace kv {

// Field n is at index n - 1 and on row n + 5; the order must match RecordFieldTexts.
const std::array<RecordField, kRecordFieldCount> kRecordFields = {{
    {6, 30, FieldFilter::UpperCase},  // name
    {7, 15, FieldFilter::Digits},     // score
    {8, 2, FieldFilter::Digits},      // daysPlayed
    {9, 2, FieldFilter::Digits},      // handsLeft
    {10, 2, FieldFilter::Digits},     // handsPlayed
    {11, 2, FieldFilter::Digits},     // extraDaysToday
    {12, 10, FieldFilter::Digits},    // lastPlayed
    {13, 31, FieldFilter::None},      // dayMarks
}};

std::string ScoreEntryText(FixedPoints score) {
  // Work on the magnitude in unsigned arithmetic so that the most negative value is safe.
  bool negative = score.raw < 0;
  uint64_t mag = negative ? uint64_t{0} - static_cast<uint64_t>(score.raw) : static_cast<uint64_t>(score.raw);
  constexpr uint64_t scale = FixedPoints::kScale;
  std::string text = (negative ? "-" : "") + std::to_string(mag / scale);
  uint64_t fraction = mag % scale;
  if (fraction != 0) {
    // Adding the scale keeps leading zeros: a fraction of 500 becomes 10500, then "0500", and is
    // trimmed to "05". The loop ends because the fraction is not zero.
    std::string digits = std::to_string(fraction + scale).substr(1);  // four digits
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

RecordTexts RecordFieldTexts(const PlayerRecord& r) {
  return {Trim(r.name),
          ScoreEntryText(r.score),
          std::to_string(r.daysPlayed),
          std::to_string(r.handsLeft),
          std::to_string(r.handsPlayed),
          std::to_string(r.extraDaysToday),
          Trim(r.lastPlayed),
          Trim(r.dayMarks)};
}

std::optional<int64_t> NumberInRange(std::string_view text, int places, int64_t lo, int64_t hi) {
  const std::optional<int64_t> value = ScaledValue(ReadDecimal(text), places);
  if (!value || *value < lo || *value > hi) return std::nullopt;
  return value;
}

namespace {

constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kScoreMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kScoreMax = std::numeric_limits<int64_t>::max();

// The score keeps four decimal places, so "12.5" becomes 125000; the other numbers are rounded to
// whole ones and must fit 16 bits.
std::optional<int64_t> FieldNumber(int field, std::string_view text) {
  if (field == 2) return NumberInRange(text, 4, kScoreMin, kScoreMax);
  return NumberInRange(text, 0, kInt16Min, kInt16Max);
}

bool IsNumberField(int field) { return field >= 2 && field <= 6; }

}  // namespace

std::string FieldRefusal(int field, std::string_view text) {
  if (!IsNumberField(field) || FieldNumber(field, text)) return "";
  bool negative = ReadDecimal(text).negative;
  // The division drops the fraction, which gives a limit of 922,337,203,685,477 whole points.
  if (field == 2) {
    // The whole points that fit beside the four decimal places.
    std::string limit = FormatThousands(std::to_string(kScoreMax / FixedPoints::kScale));
    return negative ? "Too small to store: the lowest score is -" + limit + "."
                    : "Too large to store: the highest score is " + limit + ".";
  }
  return negative ? "Too small to store: the lowest value is -32,768."
                  : "Too large to store: the highest value is 32,767.";
}

PlayerRecord RecordFromFieldTexts(const PlayerRecord& work, const RecordTexts& edited, const RecordTexts& shown) {
  PlayerRecord r = work;
  // The comparison is exact, blanks included, so both arrays must be padded or trimmed alike, or
  // untouched fields would count as changed.
  auto changed = [&](int field) { return edited[field - 1] != shown[field - 1]; };
  auto number16 = [&](int field, int16_t& into) {
    // The cast loses nothing, since FieldNumber has already held the value to the 16-bit range.
    if (changed(field)) into = static_cast<int16_t>(FieldNumber(field, edited[field - 1]).value_or(0));
  };
  // Only the name is trimmed before padding; the date and marks keep their leading blanks, and so
  // their positions.
  if (changed(1)) r.name = PadField(Trim(edited[0]), 30);
  if (changed(2)) r.score = FixedPoints{FieldNumber(2, edited[1]).value_or(0)};
  number16(3, r.daysPlayed);
  number16(4, r.handsLeft);
  number16(5, r.handsPlayed);
  number16(6, r.extraDaysToday);
  if (changed(7)) r.lastPlayed = PadField(edited[6], 10);
  if (changed(8)) r.dayMarks = PadField(edited[7], 31);
  return r;
}

}  // namespace kv
