#pragma once

// `vellisk make RECIPE [-o OUT] [--files-from=LIST] [-0|--null] [FILE...]`: the script a recipe makes,
// without the window. It opens the recipe, makes the script and saves it as Open Recipe, Create File and
// Save File do, through the same set-up, making and saving, so that both give the same bytes.

#include <QStringList>

#include <cstdio>

namespace makecommand {

// The exit statuses: done (names left out or warnings included), refused or failed, a command line it
// does not take.
enum Status { Done = 0, Failed = 1, UsageError = 2 };

// Runs the command for the arguments after "make"; messages go to `errors`, a script asked for with
// "-o -" to `output`. Needs a QCoreApplication and no display.
int run(const QStringList& arguments, std::FILE* output = stdout, std::FILE* errors = stderr);

} // namespace makecommand
