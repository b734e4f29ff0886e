// What the DOS build found it runs under, set once at program start by
// DetectMultitasker (platform/machine.h) and read by ReleaseTimeSlice.
#pragma once

extern bool DesqviewPresent;
// Windows in enhanced mode, or an OS/2 DOS session; tested only when
// DESQview is absent.
extern bool WindowsOrOs2Present;
