// reader-repair --dry-run: what a run would do, without doing it.
#pragma once

#include <stdio.h>

namespace qv {

// Loads the agent settings and decides the repair exactly as a run does,
// with the registry's writes held in memory and every request recorded
// instead of sent, and prints to `out`, one line each: the package, each
// source folder and whether the package is there, the decision, and for a
// download the server, its addresses in the order they would be tried, the
// URL, the file and the folder it would be unpacked into. Writes no
// registry value and no file; sends nothing.
void print_dry_run(FILE *out);

}  // namespace qv
