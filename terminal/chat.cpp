// Sysop chat. (Being written: until it lands the chat ends at once.)
#include "terminal/chat.h"

SavedLineRecord SavedLine;

void SysopChat() {}
void SaveLine() {}
void RestoreLine() {}
