// The player's resources: the menu "AppMenu", the accelerator table "AppAccel" and the icon
// "AppIcon", registered with the window service before the window is created.
#pragma once

void PlayerRegisterResources();
