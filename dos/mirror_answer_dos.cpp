// The DOS build's mirror answers a cursor position request as a terminal
// would, with the console cursor's row and column, to a caller on line
// (port/mirror_answer.h).
#include "port/mirror_answer.h"

#include "port/port.h"
#include "record/session.h"

void MirrorAnswerCursor(int column, int row) {
    if (Session.Local) return;
    PortWrite(Text("\x1b[") + IntToText(row) + ";" + IntToText(column) + "R");
}
