/*
 * Lets the sysop choose a player from a scrolling list of names, edit that record in a form and
 * write it back. RunDataEditorWith opens the score file once, unshared, and holds it while
 * PickRecord and EditPlayerRecord take turns, until Esc in the list. Record numbers count from 1,
 * and 0 from the list means that none was chosen. Edits live as texts until the save question is
 * answered, so the file is untouched before that. The editor does not return normally: it ends by
 * throwing ProgramExit.
 */
#include "editor/data_editor.h"

#include <algorithm>
#include <vector>

#include "door/error_trap.h"
#include "door/library_screen.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "editor/record_fields.h"
#include "records/player_record.h"

namespace kv {

namespace {


// The list window: names at column 26, the bar one column wider on each side.
constexpr int kListTop = 8;
constexpr int kListBottom = 17;
// 17 - 8 + 1 = 10 names are visible at a time.
constexpr int kListRows = kListBottom - kListTop + 1;
constexpr int kNameCol = 26;
constexpr int kBarCol = 25;
// A name fills columns 26 to 55 and the bar 25 to 56. The scrolled area begins at 26, so column 25
// does not move with the list.
constexpr int kWindowRight = 56;
constexpr int kNameWidth = 30;

constexpr int kMessageRow = 17;
constexpr int kBlankCol = 8;
// Messages and blanked rows cover columns 8 to 71; the rest of the row is left alone.
constexpr int kBlankWidth = 64;

// The lines go on consecutive rows from firstRow. ShowHelp clears rows 18 to 20, so a text must
// not reach beyond row 20.
struct HelpText {
  int col;
  int firstRow;
  std::vector<const char*> lines;
};

// Indexed by field number minus 1, so the order must follow kRecordFields.
const HelpText kHelp[kRecordFieldCount] = {
    {13, 19, {"This is the name of the player. Be careful editing this."}},
    {13, 18,
     {"This is the total Monthly Score. This can be any number",
      "ranging from 0 to 2,147,483,647. Do Not use commas."}},
    {13, 18,
     {"This is the total days played in the current month. You",
      "should subtract one from this when resetting a day."}},
    {12, 18,
     {"This is the number of Hands Left for the current day. If",
      "editing this, then change the Hands Played parameter in",
      "reverse. ie.. If you subtract 1 here add 1 below. etc..."}},
    {12, 18,
     {"This is the number of Hands Played for the current day.",
      "If editing this, then change the Hands Left parameter in",
      "reverse. ie. If you subtract 1 here add 1 above. etc..."}},
    {12, 18,
     {"This is the number of Extra Days the user has played for",
      "the current day. This works with the value set for extra",
      "days in the configuration file."}},
    {13, 18,
     {"This is the date the player last played. If resetting",
      "a players day so they can play again then set the date",
      "back one day."}},
    {11, 18,
     {"The X's and O's represent the days of the month, 1 to 31.",
      "An X equals Played and O equals Not Played. If resetting",
      "a players day then change the appropriate. X to an O."}},
};

void BlankFormRow(DoorSession& s, int row) {
  PrintAt(s, row, kBlankCol, kLightGrey, kBlack, std::string(kBlankWidth, ' '));
}

// Record 1 starts at byte 0 and record 3 after two whole records.
int64_t RecordOffset(int64_t recordNumber) { return (recordNumber - 1) * static_cast<int64_t>(PlayerRecord::kSize); }

// One whole record; bytes past the end of the file read as blanks.
std::array<uint8_t, PlayerRecord::kSize> ReadRecordBytes(DoorSession& s, SharedFile& file, int64_t recordNumber) {
  std::array<uint8_t, PlayerRecord::kSize> bytes;
  // Must come before the read, as it supplies the bytes that a short read leaves untouched.
  bytes.fill(' ');
  WithRetry(s, [&] { return file.ReadAt(RecordOffset(recordNumber), bytes.data(), bytes.size()); });
  return bytes;
}

// The name of record n is at index n - 1. Names are the first 30 bytes of a record, and making
// them printable keeps that length, so one bar fully covers another.
std::vector<std::string> ReadNames(DoorSession& s, SharedFile& file, int64_t count) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    auto bytes = ReadRecordBytes(s, file, i);
    names.push_back(PrintableName(std::string_view(reinterpret_cast<const char*>(bytes.data()), kNameWidth)));
  }
  return names;
}

// A name of 30 with a blank on each side gives 32 characters. Both states have the same width, so
// drawing one removes the other completely.
void DrawBar(DoorSession& s, int row, const std::string& name, bool selected) {
  std::string text = " " + name + " ";
  if (selected) {
    PrintAt(s, row, kBarCol, kBlack, kLightGrey, text);
  } else {
    PrintAt(s, row, kBarCol, kLightGrey, kBlack, text);
  }
}

void ShowHelp(DoorSession& s, int field) {
  // All three rows are cleared first, because the help of the field before may have been longer.
  for (int row = 18; row <= 20; ++row) BlankFormRow(s, row);
  const HelpText& help = kHelp[field - 1];
  int row = help.firstRow;
  for (const char* line : help.lines) PrintAt(s, row++, help.col, kLightGrey, kBlack, line);
}

void ShowMessage(DoorSession& s, const std::string& text, int fg) {
  BlankFormRow(s, kMessageRow);
  // Centred in the 64 columns: 40 characters start at 8 + 24 / 2 = 20. A text wider than that
  // starts at column 8 and is not cut.
  int col = kBlankCol + std::max(0, (kBlankWidth - static_cast<int>(text.size())) / 2);
  PrintAt(s, kMessageRow, col, fg, kBlack, text);
}

void SaveRecord(DoorSession& s, SharedFile& file, int64_t recordNumber, const PlayerRecord& record) {
  auto bytes = record.Encode();
  // Offset and bytes are fixed before the first try, so a retry writes the same record to the same
  // place.
  WithRetry(s, [&] { file.WriteAt(RecordOffset(recordNumber), bytes.data(), bytes.size()); });
}

}  // namespace

// The record as read stays unchanged in `work`. The fields are edited as texts, and a new record
// is made from them just before the save.
void EditPlayerRecord(DoorSession& s, SharedFile& file, int64_t recordNumber, const FormIo& io) {
  auto bytes = ReadRecordBytes(s, file, recordNumber);
  const PlayerRecord work = PlayerRecord::Decode(bytes.data());

  ClearScreen(s, true);
  ShowScreen(s, kEditorFormScreen, false);
  RecordTexts opened = RecordFieldTexts(work);
  RecordTexts shown;
  for (int i = 0; i < kRecordFieldCount; ++i) {
    // Padded to the full width, so the field is drawn over its whole length on the form.
    shown[i] = PadField(opened[i], static_cast<size_t>(kRecordFields[i].width));
    PrintAt(s, kRecordFields[i].row, kRecordFieldColumn, kYellow, kBlack, shown[i]);
  }
  // The edits go into this copy. `shown` stays as first displayed, so the save has both versions
  // of each field.
  RecordTexts texts = shown;

  int field = 1;
  bool messageShown = false;
  for (;;) {
    const RecordField& f = kRecordFields[field - 1];
    ShowHelp(s, field);
    FieldEditResult edit = RunFieldEditor(s, f.row, kRecordFieldColumn, texts[field - 1], f.filter, 0, io);
    // Stored before the check, so a refused entry comes back for correction as it was typed.
    texts[field - 1] = edit.text;
    PrintAt(s, f.row, kRecordFieldColumn, kYellow, kBlack, edit.text);

    // A number the record cannot hold would be stored wrapped: edit the field again.
    std::string refusal = FieldRefusal(field, edit.text);
    if (!refusal.empty()) {
      ShowMessage(s, refusal, kLightRed);
      messageShown = true;
      // Goes round with the same field and ignores the key that ended the edit. Even Esc does not
      // leave the form while the entry is refused.
      continue;
    }
    // The row is blanked just once, after a refusal has been put right; otherwise the form keeps
    // what it drew there.
    if (messageShown) {
      BlankFormRow(s, kMessageRow);
      messageShown = false;
    }

    if (edit.endKey == formkey::kDown || edit.endKey == formkey::kEnter) {
      // Wraps at the end: with eight fields, 3 goes to 4 and 8 goes to 8 % 8 + 1 = 1.
      field = field % kRecordFieldCount + 1;
    } else if (edit.endKey == formkey::kUp) {
      // The same wrap upwards: from the first field to the last. Any other end key opens the same
      // field again.
      field = field == 1 ? kRecordFieldCount : field - 1;
    } else if (edit.endKey == formkey::kEsc) {
      break;
    }
  }

  ShowScreen(s, kEditorSaveScreen, false);
  // "A" leaves without writing, Esc goes on to the save, and other keys are ignored.
  for (;;) {
    int key = io.key(s);
    if (key == 'A' || key == 'a') return;
    if (key == formkey::kEsc) break;
  }
  BlankFormRow(s, kMessageRow);
  PrintAt(s, kMessageRow, 32, kWhite, kBlack, "Saving Changes...");
  RefreshConsole(s);  // on the sysop's screen while the file is written, not after
  SaveRecord(s, file, recordNumber, RecordFromFieldTexts(work, texts, shown));
}

namespace {

// The score file opened for editing and its number of records; a missing file is not
// created (there is simply nothing to edit).
SharedFile OpenForEditing(DoorSession& s, const std::string& path, int64_t& count) {
  SharedFile file;
  count = 0;
  if (FileExists(path)) {
    // Unshared, and held until the editor ends, so the record count cannot go stale through
    // another program.
    file = WithRetry(s, [&] { return SharedFile(path, Access::ReadWrite, Share::None); });
    // The division rounds down, so an incomplete record at the end is not offered.
    count = WithRetry(s, [&] { return file.Length(); }) / static_cast<int64_t>(PlayerRecord::kSize);
  }
  return file;
}

// The bar over the list of names: it moves one name up or down, scrolling the list at its
// top and bottom rows.
struct ListBar {
  // Counted from 1 and kept between 1 and the number of records. `row` is the screen row of that
  // record and moves in step with it, except when the list scrolls.
  int64_t selected = 1;
  int row = kListTop;

  void Up(DoorSession& s, const std::vector<std::string>& names) {
    // The bar is taken off before anything moves, so that a scroll carries the old name along in
    // its normal colours.
    DrawBar(s, row, names[selected - 1], false);
    if (selected > 1) {
      --selected;
      if (row == kListTop) {
        // Frees the top row, where the new name is then drawn; the bar itself stays put.
        s.display.console.ScrollDown(kListTop, kNameCol, kListBottom, kWindowRight, kLightGrey);
      } else {
        --row;
      }
    }
    DrawBar(s, row, names[selected - 1], true);
  }

  void Down(DoorSession& s, const std::vector<std::string>& names, int64_t count) {
    DrawBar(s, row, names[selected - 1], false);
    if (selected < count) {
      ++selected;
      // With 12 records, nine steps down reach record 10 on row 17. The tenth scrolls the list,
      // and record 11 appears on that same row.
      if (row == kListBottom) {
        s.display.console.ScrollUp(kListTop, kNameCol, kListBottom, kWindowRight, kLightGrey);
      } else {
        ++row;
      }
    }
    DrawBar(s, row, names[selected - 1], true);
  }
};

// The list of names from record 1 with the bar on the first; returns the record chosen
// with Enter, or 0 for Esc.
int64_t PickRecord(DoorSession& s, SharedFile& file, int64_t count, const FormIo& io) {
  // Read again on each call, so a name just edited shows up in the list. The count must be at
  // least 1, as the bar is drawn on names[0].
  std::vector<std::string> names = ReadNames(s, file, count);
  ClearScreen(s, true);
  ShowScreen(s, kEditorListScreen, false);
  // A short file fills fewer than the ten rows.
  for (int i = 0; i < std::min<int64_t>(count, kListRows); ++i)
    PrintAt(s, kListTop + i, kNameCol, kLightGrey, kBlack, names[i]);
  ListBar bar;
  DrawBar(s, bar.row, names[0], true);
  for (;;) {
    switch (io.key(s)) {
      case formkey::kUp: bar.Up(s, names); break;
      case formkey::kDown: bar.Down(s, names, count); break;
      case formkey::kEnter: return bar.selected;
      case formkey::kEsc: return 0;
      default: break;
    }
  }
}

}  // namespace

void RunDataEditorWith(DoorSession& s, const std::string& path, const FormIo& io) {
  s.display.localMode = true;  // the editor never talks to a caller
  // Start-up is over: a file error here gets the error report with its number, not the
  // stop message of a start-up stage.
  s.errorStage = ErrorStage::None;

  int64_t count = 0;
  SharedFile file = OpenForEditing(s, path, count);
  // Covers a missing file, an empty one and one shorter than a single record.
  if (count < 1) {
    ClearScreen(s, true);
    PrintAt(s, 1, 1, kLightGrey, kBlack, "No Records To Edit...");
    RefreshConsole(s);
    throw ProgramExit{};
  }
  // After each record edited, back to a fresh list from record 1.
  for (int64_t chosen = PickRecord(s, file, count, io); chosen != 0; chosen = PickRecord(s, file, count, io)) {
    EditPlayerRecord(s, file, chosen, io);
  }
  ClearScreen(s, true);
  RefreshConsole(s);
  // Unwinding destroys `file`, which is local to this function.
  throw ProgramExit{};
}

// The score file is the data base name with .DAT added, edited with the local form input.
void RunDataEditor(DoorSession& s) { RunDataEditorWith(s, s.config.dataBaseName + ".DAT", LocalFormIo()); }

}  // namespace kv
