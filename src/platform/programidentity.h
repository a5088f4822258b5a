#pragma once

#include <QString>

// Who the program is: the names under which the window program and the batch
// find the same settings and data folders, its version, and its language.
namespace ProgramIdentity {

// "Portrika": the application name, the data folder's name and the title of
// print jobs.
[[nodiscard]] QString name();

// Sets the application's names and version and makes German the default
// locale; the first thing both programs' main does after making the
// application object.
void apply();

} // namespace ProgramIdentity
