@echo off
rem The BBS side of one Dunvel node on Windows.
rem
rem   DUNVNODE DOOR node [door options]   run the door for the caller on line
rem   DUNVNODE LOGOFF node                after the caller has logged off
rem
rem DOOR writes the caller's DUNVDRP.TXT into the node's upload directory
rem (from DUNVEL_USER and DUNVEL_PASSWORD, which the BBS sets in the
rem environment), runs the door in the node's directory, removes
rem DUNVDRP.TXT again when the door ends (it holds the password in the
rem clear) and ends with the door's exit code. Without DUNVEL_USER the door
rem asks the caller. The door is given /N<node>, then the options as they
rem are (/H<handle> from a telnet server, /D<dir> where the drop file is
rem elsewhere).
rem
rem LOGOFF runs the job file the door wrote for a received packet and
rem removes it (it holds the password too).
rem
rem The layout (the guide's "Several nodes"), with DUNVEL_DIR and
rem DUNVEL_NODES in the environment where yours differs:
rem   C:\DUNVEL\ (DUNVEL_DIR)     DUNVEL.EXE, DUNVEL.CFG (lines 6-15)
rem   C:\MAX\NODEn\ (DUNVEL_NODES) node n's own: DUNVEL.CFG (the door
rem       lines), the drop file, UPLOAD\, DUNVJOB.BAT
rem Delayed expansion off: with it on, cmd takes every "!" in a command for
rem the start of a variable, the values and the job's line included (its
rem own rule, on Windows as under Wine).
setlocal DisableDelayedExpansion
if "%DUNVEL_DIR%"=="" set DUNVEL_DIR=C:\DUNVEL
if "%DUNVEL_NODES%"=="" set DUNVEL_NODES=C:\MAX
if "%2"=="" goto usage
set NODEDIR=%DUNVEL_NODES%\NODE%2
if not exist "%NODEDIR%\" exit /b 2
cd /d "%NODEDIR%"
if /i "%1"=="DOOR" goto door
if /i "%1"=="LOGOFF" goto logoff
:usage
echo usage: DUNVNODE DOOR^|LOGOFF node [door options]
exit /b 2

:door
rem Each value is written as the environment holds it, read back from
rem what "set" lists through a FOR variable: cmd expands nothing in one and
rem takes none of its characters for a command (%...% would, and !...!
rem drops a "!"). A value's leading "=" would be lost. The list, which
rem holds the password, is removed at once.
if not defined DUNVEL_PASSWORD set DUNVEL_PASSWORD=^<encrypted^>
if not defined DUNVEL_USER goto run
set DUNVEL_> DUNVENV.TMP
for /f "usebackq tokens=1* delims==" %%A in ("DUNVENV.TMP") do if /i "%%A"=="DUNVEL_USER" > UPLOAD\DUNVDRP.TXT echo.%%B
for /f "usebackq tokens=1* delims==" %%A in ("DUNVENV.TMP") do if /i "%%A"=="DUNVEL_PASSWORD" >> UPLOAD\DUNVDRP.TXT echo.%%B
del DUNVENV.TMP
:run
rem /N first: with no argument at all the door shows its help screen.
"%DUNVEL_DIR%\DUNVEL.EXE" /N%2 %3 %4 %5 %6 %7 %8 %9
set STATUS=%ERRORLEVEL%
if exist UPLOAD\DUNVDRP.TXT del UPLOAD\DUNVDRP.TXT
exit /b %STATUS%

:logoff
if not exist DUNVJOB.BAT exit /b 0
rem Taken out of the way first, so that the next call's job is never the
rem one removed here.
if exist DUNVJRUN.BAT del DUNVJRUN.BAT
ren DUNVJOB.BAT DUNVJRUN.BAT
rem Each line is run as the command it holds, through a FOR variable, so
rem that nothing in it is expanded: a "%" or "!" in the caller's answers
rem reaches the BBS program as it is (run as a batch file, cmd would
rem expand %...%). The leading "@" of the sample's line 9 is taken off, as
rem a batch file takes it.
for /f "usebackq tokens=* delims=@" %%L in ("DUNVJRUN.BAT") do %%L
cd /d "%NODEDIR%"
del DUNVJRUN.BAT
exit /b 0
