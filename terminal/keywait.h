// What GetKey's wait does besides looking for keys, where the builds differ
// by more than a constant. Each build links one version: the DOS build,
// which has no monitor thread and makes the monitor's tests inside the
// wait, links dos/keywait_dos.cpp; the other builds terminal/keywait.cpp.
#pragma once
#include <cstdint>

enum class KeyAction { Return, KeepWaiting };

// PC scan codes of the sysop's hot keys.
constexpr uint8_t ScanAltH = 35;
constexpr uint8_t ScanAltC = 46;
constexpr uint8_t ScanAltMinus = 130;
constexpr uint8_t ScanAltEquals = 131;

// The sysop's hot key: scan is the scan code of an extended key from the
// local keyboard. On Return, GetKey returns key.
KeyAction SysopKey(uint8_t scan, uint8_t& key);
// Run first in every pass of the wait.
void KeyWaitPassStart();
// Run at the end of every pass, whether a key came or not.
void KeyWaitPassEnd();
// Run after a pass that found no key, once the inactivity test has passed.
void KeyWaitIdle();
// Run when the wait returns a key.
void KeyWaitEnd();
