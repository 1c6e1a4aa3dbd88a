#pragma once

#include <functional>

// A fresh library screen on Documents as the root of a new navigation stack in the window,
// in place of everything shown there. The app installs how it is made (it knows the library
// screen and keeps its own reference to the root up to date); screens below it ask here.
namespace LibraryRoot {

using Maker = std::function<void()>;
void setMaker(Maker maker);
// Replaces the window's root; false (nothing done) when no maker is installed.
bool replaceWindowRoot();

} // namespace LibraryRoot
