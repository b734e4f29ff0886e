// The dress every screen wears: frame, logo, credit line; the
// introduction; the Enter pause.
#pragma once

void DrawFrame();
void DrawLogo();
void ShowIntro();
void PressEnter();
