// reader-repair: repairs the Windows Installer source of Reader 11 beside the
// endpoint-management agent. The agent starts it without arguments; it always
// exits with 0.

#include <stdio.h>
#include <string.h>

#include "app/dry_run.h"
#include "app/reader_source_repair.h"
#include "qvagent/agent/agent_settings.h"
#include "zorrel/version.h"

namespace {

constexpr const char *kUsage =
    "usage: reader-repair [-h | --help | --version | --dry-run]\n"
    "\n"
    "Repairs the Windows Installer source of Reader 11 beside the endpoint-management\n"
    "agent: reads the agent's settings from the registry, downloads the installer that\n"
    "is missing and rewrites the Installer's source list. The agent starts it without\n"
    "arguments; it always exits with 0.\n"
    "\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "  --dry-run    print what a run would do (the package, its sources, the decision,\n"
    "               the server and URL of a download) without doing it: no request is\n"
    "               sent, no registry value and no file written\n";

}  // namespace

int main(int argc, char **argv) {
  // Asking for help or the version touches nothing: no registry, no network;
  // a dry run only reads. Every other argument is ignored, so a run started
  // by hand behaves as the agent's own.
  bool dry_run = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("reader-repair %s\n", ZorrelVersion());
      return 0;
    }
    if (strcmp(argv[i], "--dry-run") == 0) dry_run = true;
  }
  if (dry_run) {
    qv::print_dry_run(stdout);
    return 0;
  }
  // Neither result stops the run: the repair goes on whatever the settings
  // load reported (an imaged computer, or settings that stopped part-way; the
  // repair's own steps check what they need); a failed download is reported
  // on the console.
  InitializeAgentParameters();
  RepairReaderInstallSource();
  return 0;
}
