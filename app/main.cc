// reader-repair: repairs the Windows Installer source of Reader 11 beside the
// endpoint-management agent. Takes no arguments and always exits with 0.

#include "qvagent/agent/agent_settings.h"
#include "app/reader_source_repair.h"

int main(int /*argc*/, char ** /*argv*/) {
  // Neither result stops the run: the repair goes on whatever the settings
  // load reported (an imaged computer, or settings that stopped part-way; the
  // repair's own steps check what they need), and its own result is in the log.
  InitializeAgentParameters();
  RepairReaderInstallSource();
  return 0;
}
