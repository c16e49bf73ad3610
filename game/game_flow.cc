/*
 * Runs the session as a chain of screens: RunScreens holds the next screen in one variable and
 * RunScreen calls the function for it, until the answer is Close. The session and game records,
 * passed by reference, carry the state from one screen to the next.
 */
#include "game/game_flow.h"

#include "door/output.h"
#include "game/caller_lookup.h"
#include "game/day_gate.h"
#include "game/hand_loop.h"
#include "game/menus.h"

namespace kv {

Screen RunScreen(DoorSession& s, GameSession& g, Screen screen) {
  switch (screen) {
    case Screen::MainMenu: return MainMenu(s, g);
    case Screen::Lookup: return LookUpCaller(s, g);
    case Screen::Refusal: return ShowOnceADayRefusal(s, g);
    case Screen::TableSetUp: return TableSetUp(s, g);
    case Screen::HandStart: return HandStart(s, g);
    case Screen::Prompt: return CommandPrompt(s, g);
    case Screen::Fold: return Fold(s, g);
    case Screen::Showdown: return Showdown(s, g);
    case Screen::HandEnd: return HandEnd(s, g);
    case Screen::DayGate: return DayGate(s, g);
    case Screen::GameOver: return GameOver(s, g);
    case Screen::Close: break;
  }
  // Close has no function of its own, so it comes back as itself and ends the loop in RunScreens.
  return Screen::Close;
}

void RunScreens(DoorSession& s, GameSession& g, Screen first) {
  for (Screen next = first; next != Screen::Close;) next = RunScreen(s, g, next);
}

}  // namespace kv
