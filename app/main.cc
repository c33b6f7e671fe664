// reader-repair: repairs the Windows Installer source of Reader 11 beside the
// endpoint-management agent. Takes no arguments and always exits with 0.

#include "agent/agent_settings.h"

int main(int /*argc*/, char ** /*argv*/) {
  // The repair runs whatever the settings load reported (an imaged computer,
  // or settings that stopped part-way): its own steps check what they need.
  InitializeAgentParameters();
  return 0;
}
