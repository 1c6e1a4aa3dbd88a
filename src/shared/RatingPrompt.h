#pragma once

#include <functional>

// Lets screens below the app count a launch for the rating prompt (the settings screen's
// "Rate_Me" row). The app installs what it does; without one nothing happens.
namespace RatingPrompt {

void install(std::function<void()> appLaunched);
void appLaunched();

} // namespace RatingPrompt
