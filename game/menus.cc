/*
 * Draws the main menu and the yes/no prompts around a game, and turns the caller's keys into the
 * next Screen or a true/false answer. Each prompt loops on GetKey, upper-cases the key and ignores
 * what it does not know, so the loops end by an accepted answer or by an exception from below.
 * MainMenu and GameOver share ShowScores, and the final prompts leave their result in
 * s.exitReason, which the closing routine reads later. Text is placed by fixed rows and columns,
 * so wording, widths and positions must change together.
 */
#include "game/menus.h"

#include <initializer_list>

#include "door/input.h"
#include "door/output.h"
#include "door/text_files.h"
#include "game/time_warning.h"
#include "league/league_screen.h"
#include "platform/clock.h"
#include "scores/score_card.h"

namespace kv {
namespace {

// The box spans columns 21 to 59: one edge cell, 37 cells of content, one edge cell.
// OpenMenuLocally and the prompts repeat these columns as plain numbers, so moving the box means
// changing them too.
constexpr int kMenuCol = 21;

// Builds a string from character codes above the ASCII range; the letter b (98) stands for a
// blank, so it cannot itself be printed this way.
std::string Codes(std::initializer_list<int> codes) {
  std::string out;
  for (int c : codes) out.push_back(static_cast<char>(c == 'b' ? ' ' : c));
  return out;
}


// The text and blanksAfter must add up to 27 cells, or the right edge shifts: "] View Scores" is
// 13 characters and 14 blanks follow.
struct MenuEntry {
  const char* key;
  const char* text;
  int blanksAfter;
};
constexpr MenuEntry kEntries[5] = {
    {"1", "] Play Kestovan Poker", 6}, {"2", "] View Scores", 14},        {"3", "] View Instructions", 8},
    {"4", "] Quit Before Playing", 6}, {"5", "] Toggle Ansi/Ascii", 8},
};

// The menu box: 219 in red at both edges, the right one on the background in force.
void LeftEdge(DoorSession& s, int row) { PrintAt(s, row, kMenuCol, kRed, kBlack, RepeatGlyph(219, 1)); }
// Prints at the cursor, so it lands in column 59 only when exactly 37 cells were printed after
// LeftEdge.
void RightEdge(DoorSession& s) { PrintHere(s, kRed, kSameColour, RepeatGlyph(219, 1)); }

// Opens the menu box on the local screen only: the top half rolls up, the bottom half down.
void OpenMenuLocally(DoorSession& s) {
  // The box covers rows 5 to 18. Its halves, rows 5 to 11 and 12 to 18, are seven rows high, as
  // many as there are passes.
  for (int i = 0; i < 7; ++i) {
    s.display.console.ScrollUp(5, 21, 11, 59, 7);
    s.display.console.ScrollDown(12, 21, 18, 59, 7);
    Delay(s, 0.01);
  }
}

// With a league, the score card leads on to the league table when the caller wants it.
void ShowScores(DoorSession& s, GameSession& g) {
  ShowScoreCard(s, g.files, g.champion, g.player, g.currentRecordNumber);
  if (!g.league) return;
  // The brackets are printed empty and the letters put in afterwards in another colour: the text
  // starts at column 25, its first gap is 19 characters in, so Y goes to 44, and N to 52.
  PrintAt(s, 21, 25, kYellow, kSameColour, "View League Table [ ]es / [ ]o");
  PrintAt(s, 21, 44, kWhite, kSameColour, "Y");
  PrintAt(s, 21, 52, kSameColour, kSameColour, "N");
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::LettersDigits, ShowTimeWarning).text);
    if (key == "Y") {
      // The prompt is not wiped on this path; both callers redraw or clear the screen after
      // ShowScores returns.
      ShowLeagueTable(s, *g.league, s.caller.name);
      return;
    }
    if (key == "N") break;
  }
  PrintAt(s, 21, 25, kSameColour, kSameColour, std::string(30, ' '));
}

// The league's entry, under the menu box and only with a league.
void DrawLeagueEntry(DoorSession& s) {
  PrintAt(s, 20, 29, kYellow, kBlack, "[");
  PrintHere(s, kWhite, kBlack, "6");
  PrintHere(s, kYellow, kBlack, "] League Table");
}

}  // namespace

const std::array<std::string, 3>& MenuBanner() {
  const int b = 'b';
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::array<std::string, 3> rows = {
      Codes({210, 210, 183, b, 214, 196, 183, b, 214, 210, 183, b, 210, 183, 214, b, b, b,
             210, 210, 183, b, 210, 196, 183, b, 210, 183, 214, b, 210, b, 210, b}),
      Codes({186, 186, 186, b, 199, 196, 182, b, b, 186, b, b, 186, 186, 186, b, b, b,
             186, 186, 186, b, 199, 196, b, b, 186, 186, 186, b, 186, b, 186, b}),
      Codes({189, 208, 211, b, 208, b, 208, b, 211, 208, 189, b, 189, 211, 208, b, b, b,
             189, 208, 211, b, 208, 196, 189, b, 189, 211, 208, b, 211, 196, 189, b}),
  };
  return rows;
}

void DrawMainMenu(DoorSession& s) {
  ClearScreen(s);
  PrintAt(s, 5, kMenuCol, kRed, kBlack, RepeatGlyph(220, 39));

  LeftEdge(s, 6);
  PrintHere(s, kLightRed, kBlack, Codes({219, 223}));
  PrintHere(s, kRed, kBlack, RepeatGlyph(208, 33));
  PrintHere(s, kLightRed, kBlack, Codes({223, 219}));
  RightEdge(s);

  for (int i = 0; i < 3; ++i) {
    LeftEdge(s, 7 + i);
    PrintHere(s, kLightRed, kBlack, Codes({177, ' '}));
    PrintHere(s, kWhite, kBlack, MenuBanner()[static_cast<size_t>(i)]);
    PrintHere(s, kLightRed, kBlack, RepeatGlyph(177, 1));
    RightEdge(s);
  }

  LeftEdge(s, 10);
  PrintHere(s, kLightRed, kBlack, Codes({177, ' '}) + RepeatGlyph(205, 33) + Codes({' ', 177}));
  RightEdge(s);

  // The entries take rows 11 to 15. Their opening bracket falls in column 29, after the edge, one
  // glyph and six blanks.
  for (int i = 0; i < 5; ++i) {
    const MenuEntry& e = kEntries[i];
    LeftEdge(s, 11 + i);
    PrintHere(s, kLightRed, kBlack, RepeatGlyph(177, 1));
    PrintHere(s, kLightGrey, kBlack, RepeatGlyph(' ', 6));
    PrintHere(s, kYellow, kBlack, "[");
    PrintHere(s, kWhite, kBlack, e.key);
    PrintHere(s, kYellow, kBlack, e.text);
    PrintHere(s, kLightGrey, kBlack, RepeatGlyph(' ', e.blanksAfter));
    PrintHere(s, kLightRed, kBlack, RepeatGlyph(177, 1));
    RightEdge(s);
  }

  LeftEdge(s, 16);
  PrintHere(s, kLightRed, kBlack, Codes({177, ' '}) + RepeatGlyph(205, 8) + " ");
  PrintHere(s, kWhite, kBlack, "Make Selection ");
  PrintHere(s, kLightRed, kBlack, RepeatGlyph(205, 9) + Codes({' ', 177}));
  RightEdge(s);

  LeftEdge(s, 17);
  PrintHere(s, kLightRed, kBlack, Codes({219, 220}));
  PrintHere(s, kRed, kBlack, RepeatGlyph(210, 33));
  PrintHere(s, kLightRed, kBlack, Codes({220, 219}));
  RightEdge(s);

  PrintAt(s, 18, kMenuCol, kRed, kBlack, RepeatGlyph(223, 39));
}

Screen MainMenu(DoorSession& s, GameSession& g) {
  for (;;) {
    DrawMainMenu(s);
    if (g.league) DrawLeagueEntry(s);
    bool redraw = false;
    // A key without an entry stays in this loop and leaves the screen alone; an action that
    // painted over the menu sets redraw to start again from DrawMainMenu.
    while (!redraw) {
      const std::string key = UpperCase(GetKey(s, KeyFilter::LettersDigits, ShowTimeWarning).text);
      if (key == "1") {
        OpenMenuLocally(s);
        return Screen::Lookup;
      }
      if (key == "2") {
        ShowScores(s, g);
        redraw = true;
      } else if (key == "6" && g.league) {
        // Without a league, 6 matches no branch and is ignored like an unlisted key.
        ShowLeagueTable(s, *g.league, s.caller.name);
        redraw = true;
      } else if (key == "3") {
        ShowInstructions(s, kWhite);
        redraw = true;
      } else if (key == "4") {
        if (ConfirmQuitBeforePlaying(s)) return Screen::Close;
        redraw = true;
      } else if (key == "5") {
        ToggleColourAndMono(s);
        redraw = true;
      }
    }
  }
}

bool ConfirmQuitBeforePlaying(DoorSession& s) {
  // Blanks columns 29 to 51, exactly the span of the longest entries, and leaves the frame
  // standing. After a No the question is still there, so MainMenu has to redraw.
  for (int row = 11; row <= 15; ++row) PrintAt(s, row, 29, kSameColour, kBlack, RepeatGlyph(' ', 23));
  PrintAt(s, 11, 30, kWhite, kSameColour, "Do you really want to");
  PrintAt(s, 12, 30, kSameColour, kSameColour, "quit before you play?");
  PrintAt(s, 14, 30, kSameColour, kSameColour, "Choose [Y]es or [N]o ");
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::Letters, ShowTimeWarning).text);
    if (key == "Y") {
      ClearScreen(s);
      // Set before returning, because MainMenu only answers Screen::Close and the closing takes
      // the reason from the session.
      s.exitReason = ExitReason::QuitBeforePlaying;
      return true;
    }
    if (key == "N") return false;
  }
}

// Unlike the quit before play, this sets no exit reason and leaves the question on screen after a
// Yes; what follows is up to the calling code.
bool ConfirmQuitGame(DoorSession& s) {
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  PrintAt(s, 21, 48, kYellow, kBlack, "Quit Game [ ]es / [ ]o");
  PrintAt(s, 21, 59, kWhite, kBlack, "Y");
  PrintAt(s, 21, 67, kWhite, kBlack, "N");
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::LettersDigits, ShowTimeWarning).text);
    if (key == "Y") return true;
    if (key == "N") break;
  }
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  return false;
}

Screen GameOver(DoorSession& s, GameSession& g) {
  s.time.showTimeOnScreen = false;
  ApplyColors(s, kSameColour, kBlack);
  ClearRows(s, 21, 37, 21);
  PrintAt(s, 20, 49, kYellow, kBlack, "*");
  PrintHere(s, kLightRed, kSameColour, " G A M E  O V E R ");
  PrintHere(s, kYellow, kSameColour, "*");
  PrintAt(s, 21, 44, kYellow, kSameColour, "View Score Board [ ]es / [ ]o");
  PrintAt(s, 21, 62, kWhite, kSameColour, "Y");
  PrintAt(s, 21, 70, kSameColour, kSameColour, "N");
  for (;;) {
    const std::string key = UpperCase(GetKey(s, KeyFilter::LettersDigits, ShowTimeWarning).text);
    if (key == "Y") {
      ShowScores(s, g);
      break;
    }
    if (key == "N") break;
  }
  ClearScreen(s);
  // Set only once the prompt is answered. NormalExit is a reason that keeps results, so
  // CloseDoorAndExit then saves the player and writes the bulletins.
  s.exitReason = ExitReason::NormalExit;
  return Screen::Close;
}

}  // namespace kv
