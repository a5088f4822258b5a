#pragma once

#include <QString>

// Show-window states of RunProgram (the values of the Windows constants).
enum ShowWindowState : int { swHide = 0, swShowNormal = 1 };

// Starts fileName as a new process with parameters (split like a command
// line) and does not wait for it. True when the process was created; on
// false, *error receives the system's text for the failure.
bool RunProgram(const QString &fileName, const QString &parameters, int showWindowState,
                QString *error);
