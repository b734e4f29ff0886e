// Generated BBS screens: text runs, SGR colours, cursor moves, erases and
// SO/SI line drawing, the mix that ANSI art and door menus are made of.
#pragma once
#include <cstddef>
#include <string>

// About `bytes` bytes of screens, the same for the same seed.
std::string GenerateScreens(size_t bytes, unsigned seed);
