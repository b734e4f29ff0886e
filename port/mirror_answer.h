// The mirror's answer to the caller's cursor position request (ESC "[6n"),
// which the terminal the DOS build copies gives and the others' do not:
// one procedure per side, chosen at link time like the DOS build's other
// rules (port/mirror_answer.cpp, dos/mirror_answer_dos.cpp). column and
// row are the console cursor's.
#pragma once

void MirrorAnswerCursor(int column, int row);
