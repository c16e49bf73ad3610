/*
 * Runs a fourteen-field console form and writes the result as a configuration file. The main loop
 * draws a help text, edits one field, lets the field rules fill in others and moves by the key
 * that ended the edit; Esc leads to the save question. Three sets of texts travel side by side:
 * the lines as read, what the form first showed of them, and the present values. Together they let
 * an untouched line longer than its field reach the new file whole. The form ends by throwing
 * ProgramExit, not by returning.
 */
#include "setup/setup_form.h"

#include <algorithm>
#include <vector>

#include "door/error_trap.h"
#include "door/library_screen.h"
#include "door/output.h"
#include "door/screen_library.h"
#include "door/session_end.h"
#include "platform/door_error.h"
#include "platform/shared_file.h"
#include "platform/whole_file.h"
#include "records/player_record.h"
#include "setup/setup_fields.h"

namespace kv {

namespace {

// The question and the key legend share this spot. Both texts are 45 characters long, so printing
// one covers the other completely; a shorter text would leave the tail of the old one.
constexpr int kQuestionRow = 13;
constexpr int kQuestionCol = 18;
// BlankPromptRows clears exactly these rows, so a prompt line outside 15 to 22 would stay on the
// screen when the form moves to another field.
constexpr int kPromptTop = 15;
constexpr int kPromptBottom = 22;
constexpr size_t kMaxConfigBytes = 64 * 1024;  // far more than fourteen lines; a stray binary is not read whole

const char kQuestion[] = "   Save configuration file [Y]es / [N]o ?    ";
const char kLegend[] = "[\x18] Up   [\x19] Down   [DEL] Delete   [ESC] Quit";

// One line of help at an absolute screen position. Only columns 3 to 78 are blanked between
// prompts, so the text has to fit in them.
struct PromptLine {
  int row;
  int col;
  const char* text;
};

// Indexed by field number less one, in the order of the form and not of the file. A line on row 21
// also switches off the length notes for its field, as in fields 6 and 7. The character after \xAB
// must not be a hexadecimal digit, since the escape would take it in.
const std::vector<PromptLine> kPrompts[kSetupFieldCount] = {
    {{16, 19, "Enter the name of your Bulletin Board System."}, {18, 27, "ie. ZEB Software Support BBS"}},
    {{16, 22, "Enter the name of the System Operator."}, {18, 32, "ie. Dana Moss"}},
    {{15, 10, "This Door Game fully supports file sharing and record locking"},
     {16, 10, "capabilities for Multi-Node Systems. Please enter 'Y' for yes"},
     {17, 10, "or 'N' for no for Multi-Node Operation."}},
    {{15, 8, "Doors on standard input and output (started with the word FOSSIL)"},
     {16, 8, "and DOOR32.SYS socket doors do not use this field: simply enter 1."},
     {18, 8, "For a serial line enter 1, 2, 3 or 4 for /dev/ttyS0 to /dev/ttyS3,"},
     {19, 8, "or the device itself, such as /dev/ttyUSB0; it keeps its speed."},
     {20, 8, "A base address / IRQ such as &H3F8/4 works too (the IRQ is ignored)."},
     {22, 8, "With Multi-Node 'Y', %PORT% reads the port from the PORT variable."}},
    {{16, 9, "This door game can keep an independent activity log for it's use."},
     {18, 17, "Enter 'Y' to keep log or 'N' to not keep a log."}},
    {{15, 21, "Select Number Of BBS Software Your Using:"},
     {16, 5, " [1] Wildcat 3+ [2] Wildcat 2+    [3] PCBoard  [4] GAP     [5] SpitFire"},
     {17, 5, " [6] QuickBBS   [7] RemoteAccess  [8] RBBS     [9] T.A.G. [10] WWIV"},
     {18, 5, "[11] Telegard  [12] Synchronet   [13] TriBBS  [14] VBBS   [15] Ultra"},
     {19, 5, "[16] PowerBBS  [17] Powerboard   [18] Renegade     (1-18: for DOS)"},
     {20, 5, "Linux: [19] Synchronet  [20] Mystic   [21] ENiGMA\xAB  [22] Talisman"},
     {21, 5, "       [23] WWIV 5      [24] Magicka"},
     {22, 22, "If not listed then please type in name."}},
    {{15, 4, "Below is a list of Drop Files that each BBS system creates. If you selected"},
     {16, 4, "a listed BBS then the default filename in the box should be correct."},
     {17, 4, "Otherwise choose the one your BBS writes for the door (case is ignored):"},
     {18, 7, "[1] DOOR.SYS (ENiGMA\xAB, Talisman, Magicka, Synchronet, most DOS BBSes)"},
     {19, 7, "[2] CALLINFO.BBS (Wildcat 2.x)      [3] SFDOORS.DAT (Spitfire)"},
     {20, 7, "[4] DORINFOx.DEF (QBBS, RA, RBBS)   [5] CHAIN.TXT (WWIV 5, WWIV)"},
     {21, 7, "[6] DOOR32.SYS (Mystic, Synchronet, ENiGMA\xAB; stdio and socket doors)"},
     {22, 17, "Select File Type to use or use default if present:"}},
    {{15, 5, "Enter the directory in which the BBS writes the caller file (drop file),"},
     {16, 5, "without the file name; a missing \"/\" at the end is added."},
     {18, 5, "ie. /bbs/node1/"},
     {19, 5, "ie. /bbs/node%NODE%/ with Multi-Node 'Y' and the BBS setting NODE to the"},
     {20, 5, "    node's number for the door: one file then serves every node."},
     {22, 5, "A relative path starts from the game directory (where KESTOVAN.CFG is)."}},
    {{16, 12, "This game creates ANSI (Color) and ASCII (Mono) Bulletins."},
     {18, 18, "Enter the full path and name of each bulletin."},
     {19, 25, "ie. /bbs/text/kpoker.asc"},
     {20, 25, "ie. /bbs/text/kpoker.ans"},
     {22, 12, "Leave either empty and no bulletins are written."}},
    {{16, 12, "This game creates ANSI (Color) and ASCII (Mono) Bulletins."},
     {18, 18, "Enter the full path and name of each bulletin."},
     {19, 25, "ie. /bbs/text/kpoker.asc"},
     {20, 25, "ie. /bbs/text/kpoker.ans"},
     {22, 12, "Leave either empty and no bulletins are written."}},
    {{16, 11, "Select number 10 to 30 for number of hands allowed each day."}, {18, 29, "Fifteen (15) Recommended"}},
    {{16, 9, "Select number 1 to 31 for number of Extra Days allowed per day."},
     {17, 12, "This option effects both Missed Days and Play Ahead Days."},
     {19, 31, "Two (2) Recommended:"}},
    {{16, 12, "Select number 1 to 31 for Start Day for Play Ahead Feature."},
     {18, 11, "The day entered here is the day you want this feature enabled."},
     {20, 18, "NOTE: Entering Thirty (31) will disable feature."}},
    {{16, 27, "50 Character Comment Line"},
     {18, 18, "This line is designed for a dedication comment."},
     {20, 20, "i.e. This door dedicated by (User's name)"}},
};

const char kNoteRule[] = "  ===---===---===---===---===---===---===---===---===---===---===---===---===";
const char* const kClosingNote[] = {
    kNoteRule,
    "    NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE! NOTE!",
    kNoteRule,
    "       The Configuration file just created is in standard ASCII format",
    "       and may be edited with any word processer or text editor.",
    "       With Multi-Node 'Y' this one file serves every node: the path to",
    "       the caller file names the node with %NODE%, as in /bbs/node%NODE%/,",
    "       and the BBS sets NODE to the node's number when it starts the door.",
    kNoteRule,
};

// Fields count from 1 and the table from 0, so field 14 is entry 13. The caller must pass 1 to 14:
// there is no range check, and 0 would turn into a huge index.
const SetupField& Place(int field) { return kSetupFields[static_cast<size_t>(field - 1)]; }

// Brings the text to exactly the field's width: blanks fill a short one, and a longer one loses
// its end. Display, editor and the comparison with the first display all use this form, so they
// agree on what a field holds.
std::string Padded(const SetupTexts& texts, int field) {
  return PadField(texts[static_cast<size_t>(field - 1)], static_cast<size_t>(Place(field).width));
}

// Printing the full width wipes what is left of a longer earlier value and puts the red ground
// back where the editor had its own colours.
void ShowField(DoorSession& s, const SetupTexts& texts, int field) {
  PrintAt(s, Place(field).row, Place(field).col, kBlack, kRed, Padded(texts, field));
}

void ShowAllFields(DoorSession& s, const SetupTexts& texts) {
  for (int f = 1; f <= kSetupFieldCount; ++f) ShowField(s, texts, f);
}

void BlankPromptRows(DoorSession& s) {
  for (int row = kPromptTop; row <= kPromptBottom; ++row) PrintAt(s, row, 3, kLightGrey, kBlack, std::string(76, ' '));
}

// Blanking comes first because prompts differ in rows and length. It also removes a length note or
// the notice of a missing file, so a note has to be printed after this call.
void ShowPrompt(DoorSession& s, int field) {
  BlankPromptRows(s);
  for (const PromptLine& line : kPrompts[field - 1]) PrintAt(s, line.row, line.col, kLightGrey, kBlack, line.text);
}

// The prompt row that no field's prompt uses, for what the form tells of a field's length.
constexpr int kLengthNoteRow = 21;

// A name or path too long for its field is never cut without a word: the whole line read
// from the file is kept unless the field is changed, and a typed character that finds no
// room is told of. The fields of numbers, letters and the listed names need no note.
bool TakesLengthNotes(int field) {
  if (Place(field).width < 16) return false;
  // A note would overwrite help text in a prompt that already uses the row. The table itself
  // decides, so a new prompt line on row 21 needs no change here.
  for (const PromptLine& line : kPrompts[field - 1]) {
    if (line.row == kLengthNoteRow) return false;
  }
  return true;
}

void ShowLengthNote(DoorSession& s, int field, const std::string& note) {
  if (!TakesLengthNotes(field)) return;
  // Padding to 74 covers columns 4 to 77, so an overflow message fully replaces an earlier note
  // about a kept line.
  PrintAt(s, kLengthNoteRow, 4, kYellow, kBlack, PadField(note, 74));
}

std::string ReadConfigText(DoorSession& s, const std::string& path) {
  return WithRetry(s, [&] {
    // Each attempt opens the file anew and asks for it unshared. It is closed before the bytes are
    // handed on, so the form does not hold it while the sysop edits.
    SharedFile file(path, Access::Read, Share::None);
    std::string bytes = ReadUpTo(file, kMaxConfigBytes);
    file.Close();
    return bytes;
  });
}

SetupTexts LoadFields(DoorSession& s, const std::string& path) {
  std::string text = ReadConfigText(s, path);
  return WithRetry(s, [&] {
    std::optional<SetupTexts> fields = FieldsFromConfig(text);
    // Thrown inside WithRetry, so that a short file takes the same error route as a failed read
    // and no half-filled form appears.
    if (!fields) throw DoorError(kErrInputPastEnd, path + " holds fewer than 14 lines");
    return *fields;
  });
}

// The present texts alone would not do: after a visit to a field they hold only what fits in it.
// The first display and the lines as read go along so that long lines left alone can be restored.
[[noreturn]] void WriteAndEnd(DoorSession& s, const std::string& path, const SetupTexts& texts,
                              const SetupTexts& shown, const SetupTexts& loaded, const FormIo& io) {
  // 41 blanks reach as far as the question mark; the four columns after it are blank already.
  PrintAt(s, kQuestionRow, kQuestionCol, kWhite, kRed, std::string(41, ' '));
  std::string writing = "Writing " + path + " configuration file for " + s.config.gameTitle + "...";
  // Centres the message on column 40: 60 characters start at column 10. From 80 characters on the
  // difference is 0 or less, so column 1 is the limit.
  int col = std::max(1, 40 - static_cast<int>(writing.size()) / 2);
  PrintAt(s, 18, col, kLightGrey, kBlack, writing);
  RefreshConsole(s);  // shown while the file is written

  // Built once before the write, so a retry writes the same bytes.
  std::string content = ConfigFileText(KeepUncutLines(texts, shown, loaded));
  WithRetry(s, [&] { ReplaceFile(path, content); });
  PrintAt(s, 19, 26, kLightGrey, kBlack, "Configuration file written.");
  io.pause(s, 3);

  ClearScreen(s, true);
  int row = 1;
  for (const char* line : kClosingNote) PrintAt(s, row++, 1, kLightGrey, kBlack, line);
  // The note fills rows 1 to 9, which puts the cursor on row 10, below it.
  s.display.console.SetCursor(row, 1);
  s.display.console.SetCursorVisible(true);
  RefreshConsole(s);
  throw ProgramExit{};
}

// Esc: "save the changes?" Yes writes the file and ends, No ends without it, Esc goes
// back to the form.
void AskToSaveOnEsc(DoorSession& s, const std::string& path, const SetupTexts& texts, const SetupTexts& shown,
                    const SetupTexts& loaded, const FormIo& io) {
  PrintAt(s, kQuestionRow, kQuestionCol, kWhite, kRed, kQuestion);
  // The help text goes while the question stands. After Esc the main loop draws it again, because
  // that key keeps the field.
  BlankPromptRows(s);
  for (;;) {
    int answer = io.key(s);
    // WriteAndEnd does not return, so a yes never reaches the tests below. A key that matches none
    // of the three answers just brings the next turn of the loop.
    if (answer == 'Y' || answer == 'y') WriteAndEnd(s, path, texts, shown, loaded, io);
    if (answer == 'N' || answer == 'n') {
      ClearScreen(s, true);
      RefreshConsole(s);
      throw ProgramExit{};
    }
    if (answer == formkey::kEsc) {
      PrintAt(s, kQuestionRow, kQuestionCol, kWhite, kRed, kLegend);
      return;
    }
  }
}

// The field after a key that leaves one: Down and Enter the next, Up the one before, both
// round the ends; any other key stays.
int NextField(int field, int key) {
  // Field 13 gives 13 % 14 + 1 = 14, and field 14 gives 14 % 14 + 1 = 1.
  if (key == formkey::kDown || key == formkey::kEnter) return field % kSetupFieldCount + 1;
  if (key == formkey::kUp) return field == 1 ? kSetupFieldCount : field - 1;
  return field;
}

}  // namespace

// Keys and pauses come through io, so a script can drive the form as well as the local console.
// The order matters: background screen, fields over it, the copy of what was shown, and only then
// the edits.
void RunSetupWith(DoorSession& s, const std::string& fileName, const FormIo& io) {
  s.display.localMode = true;  // the form is the sysop's alone
  // A failure in the form (a short file, a failed write) gets the error report with its
  // number, not the usage screen of the start-up stage the form was called from.
  s.errorStage = ErrorStage::None;
  std::string path = Trim(fileName);
  if (path.empty()) path = s.config.dataBaseName + ".CFG";

  ClearScreen(s, true);
  ShowScreen(s, kSetupScreen, false);

  SetupTexts texts;  // as the sysop has them now
  SetupTexts loaded;  // the lines as read, whole
  if (FileExists(path)) {
    loaded = LoadFields(s, path);
    texts = loaded;
    ShowAllFields(s, texts);
  } else {
    ShowAllFields(s, texts);
    // The notice needs its pause, because the first prompt blanks row 18.
    PrintAt(s, 18, 17, kLightGrey, kBlack, "Configuration File Not Found, Editing New File");
    io.pause(s, 3);
  }
  // Taken before the first edit and not changed afterwards, so it tells a changed field from one
  // only visited. A 49-character path in a 40-character field is held here as its first 40.
  SetupTexts shown;
  for (int f = 1; f <= kSetupFieldCount; ++f) shown[static_cast<size_t>(f - 1)] = Padded(texts, f);

  int field = 1;
  // Cursor offset from the start of the field, good for one edit. A rule may set it so that the
  // next field opens with the cursor behind a proposed text.
  int startCursor = 0;
  for (;;) {
    const SetupField& place = Place(field);
    const size_t index = static_cast<size_t>(field - 1);
    const std::string line = std::to_string(place.configLine);
    ShowPrompt(s, field);
    // Comes back at each visit as long as the field looks as it did at first. With a new file the
    // loaded lines are empty, so there is no note.
    if (loaded[index].size() > static_cast<size_t>(place.width) && Padded(texts, field) == shown[index]) {
      ShowLengthNote(s, field, "Line " + line + " of the file is " + std::to_string(loaded[index].size()) +
                                   " characters long: kept whole unless changed here.");
    }
    // Called by the editor while it runs. It refers to variables of this turn of the loop, so it
    // must not be kept beyond the edit.
    const auto overflowed = [&] {
      ShowLengthNote(s, field, "Only " + std::to_string(place.width) + " characters fit here: write a longer line " +
                                   line + " into the file by hand.");
    };
    FieldEditResult edit = RunFieldEditor(s, place.row, place.col, Padded(texts, field), FieldFilter::None,
                                          startCursor, io, overflowed);
    startCursor = 0;
    // From here on a long line is cut to its field in texts; only loaded still has it whole.
    texts[static_cast<size_t>(field - 1)] = edit.text;
    const int key = edit.endKey;
    // Esc applies the rules too, so that an answer typed last is completed before the save
    // question: drop-file number 5 becomes CHAIN.TXT. After another key the same field is edited
    // again with its text as typed.
    if (key == formkey::kEnter || key == formkey::kEsc || key == formkey::kUp || key == formkey::kDown) {
      if (std::optional<int> cursor = ApplyAfterEdit(field, texts)) startCursor = *cursor;
    }
    ShowAllFields(s, texts);  // a rule may have filled in other fields too
    if (key == formkey::kEsc) AskToSaveOnEsc(s, path, texts, shown, loaded, io);
    field = NextField(field, key);
  }
}

void RunSetup(DoorSession& s, const std::string& fileName) { RunSetupWith(s, fileName, LocalFormIo()); }

}  // namespace kv
