// The eight fields of the data editor's record form: where they stand, what may be typed,
// the texts built from a PlayerRecord and the record built back from the edited texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/field_editor.h"
#include "records/player_record.h"

namespace kv {

struct RecordField {
  int row;
  int width;
  FieldFilter filter;
};

constexpr int kRecordFieldCount = 8;
constexpr int kRecordFieldColumn = 34;

// Field 1 name, 2 score, 3 daysPlayed, 4 handsLeft, 5 handsPlayed, 6 extraDaysToday,
// 7 lastPlayed, 8 dayMarks (index 0 is field 1).
extern const std::array<RecordField, kRecordFieldCount> kRecordFields;

using RecordTexts = std::array<std::string, kRecordFieldCount>;

// The texts as the form opens (not padded): the name and the date and marks without
// surrounding blanks, the numbers in decimal.
RecordTexts RecordFieldTexts(const PlayerRecord& record);

// A score in decimal: the whole points, and the fraction when there is one ("12.5").
std::string ScoreEntryText(FixedPoints score);

// The entry read as a decimal number (blanks skipped, an empty entry is 0), scaled by
// 10^places and rounded half to even; nothing when the result lies outside lo..hi.
std::optional<int64_t> NumberInRange(std::string_view text, int places, int64_t lo, int64_t hi);

// Why a field's text cannot be stored (a number the record cannot hold), or empty.
std::string FieldRefusal(int field, std::string_view text);

// The work record with the edited texts stored in it. A field whose text is still the one
// shown when the form opened keeps its stored value, so that opening and saving a record
// never changes a value the form could not show whole. Every text must have passed
// FieldRefusal.
PlayerRecord RecordFromFieldTexts(const PlayerRecord& work, const RecordTexts& edited, const RecordTexts& shown);

}  // namespace kv
