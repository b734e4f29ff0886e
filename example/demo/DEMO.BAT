@echo off
rem The local demo: the whole door on this console, with no caller's line.
rem
rem   DEMO        the 32-bit door (WIN32\DUNVEL.EXE)
rem   DEMO 64     the 64-bit one (WIN64\DUNVEL.EXE)
rem
rem It makes a folder of its own, DUNVDEMO under %TEMP%, holding the door,
rem the demo's DUNVEL.CFG, the stand-in receiver DEMORECV.BAT and the
rem sample packet, so that the door's own folder (where it reads lines 6
rem to 15) and the current folder (lines 1 to 4) are the same place; runs
rem the door there in local mode; then shows the job file it wrote and
rem what running it would do, and removes the folder again.
setlocal
set HERE=%~dp0
set BUILD=WIN32
if "%1"=="64" set BUILD=WIN64
if not exist "%HERE%..\%BUILD%\DUNVEL.EXE" goto missing
set WORK=%TEMP%\DUNVDEMO
if exist "%WORK%\" rd /s /q "%WORK%"
md "%WORK%\UPLOAD"
copy /b "%HERE%..\%BUILD%\DUNVEL.EXE" "%WORK%\DUNVEL.EXE" >nul
copy /b "%HERE%DUNVEL.CFG" "%WORK%\DUNVEL.CFG" >nul
copy /b "%HERE%DEMORECV.BAT" "%WORK%\DEMORECV.BAT" >nul
copy /b "%HERE%SAMPLE.REP" "%WORK%\SAMPLE.REP" >nul
cd /d "%WORK%"
DUNVEL.EXE /L
set STATUS=%ERRORLEVEL%
echo.
echo.
echo The door ended with exit code %STATUS%.
if not exist DUNVJOB.BAT goto nojob
echo.
echo The job file (DUNVJOB.BAT):
type DUNVJOB.BAT
echo.
echo Run as the BBS side would, after the call:
call DUNVJOB.BAT
goto done
:nojob
echo.
echo No job file was written.
:done
cd /d "%HERE%"
rd /s /q "%WORK%"
exit /b %STATUS%

:missing
echo %HERE%..\%BUILD%\DUNVEL.EXE is missing: run DEMO from the unpacked archive.
exit /b 1
