@echo off
rem Stands in for a ZMODEM receiver in the local demo. The door runs it as
rem   cmd /C DEMORECV.BAT <port handle> <upload folder><file name>
rem and afterwards looks only for that file, so "receiving" here is copying
rem the sample packet into place. It writes nothing to the console, which
rem is the door's local screen.
copy /b /y "%~dp0SAMPLE.REP" "%~2" >nul
if errorlevel 1 exit /b 1
exit /b 0
