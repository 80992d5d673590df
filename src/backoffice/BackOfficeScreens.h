#pragma once
// Hands the back-office screens to the main menu: each button opens its
// screen modally for one visit and frees it.

struct TMainMenuScreens;

void HandInBackOfficeScreens(TMainMenuScreens& screens);
