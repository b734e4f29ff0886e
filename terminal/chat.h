// Sysop chat: both sides type into one stream that both screens show.
#pragma once
#include "terminal/chat_state.h"

void SysopChat();
