#pragma once
// The program's prompt player: WAV files through QSoundEffect, on the GUI
// thread, apart from the checkout's rules so that they load no sound
// library.

#include "checkout/StatusBanner.h"

#include <memory>

std::unique_ptr<TPromptPlayer> MakeSoundPlayer();
