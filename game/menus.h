// The main menu before play and the yes/no prompts of the game flow.
#pragma once

#include <array>
#include <string>

#include "door/door_session.h"
#include "game/game_session.h"
#include "game/screen.h"

namespace kv {

// The banner rows that spell MAIN MENU (34 cells each).
const std::array<std::string, 3>& MenuBanner();
void DrawMainMenu(DoorSession& s);
// Draws the menu and waits for entries; Lookup once the caller picks play, Close after a
// confirmed quit.
Screen MainMenu(DoorSession& s, GameSession& g);
// true: the caller confirmed the quit (the exit reason is set).
bool ConfirmQuitBeforePlaying(DoorSession& s);
// The quit question during a hand; true when the caller answered yes.
bool ConfirmQuitGame(DoorSession& s);
// The last prompt of play: the score board if wanted, then the normal exit.
Screen GameOver(DoorSession& s, GameSession& g);

}  // namespace kv
