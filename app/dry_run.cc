#include "app/dry_run.h"

#include <cstdint>
#include <string>
#include <vector>

#include "agent/write_hold.h"
#include "app/repair_plan.h"
#include "net/transfer_recorder.h"
#include "net/transfer_table.h"
#include "qvagent/agent/agent_settings.h"
#include "qvagent/net/request_routing.h"

namespace qv {
namespace {

void print_sources(FILE *out, const RepairPlan &plan) {
  for (const SourceCheck &source : plan.sources) {
    if (!source.set) {
      fprintf(out, "source %s: not set\n", source.name);
      continue;
    }
    fprintf(out, "source %s: %s (%s %s)\n", source.name, source.folder.c_str(), plan.package.c_str(),
            source.package_present ? "is there" : "is missing");
  }
}

void print_decision(FILE *out, const RepairPlan &plan) {
  switch (plan.action) {
    case RepairAction::kNothingToDo:
      fprintf(out, "decision: nothing to do\n");
      return;
    case RepairAction::kCannotDecide:
      fprintf(out, "decision: nothing, the registry value %s cannot be read\n", plan.unreadable_value);
      return;
    case RepairAction::kRefused:
      fprintf(out, "decision: nothing, the install folder %s holds a double quote\n", plan.install_folder.c_str());
      return;
    case RepairAction::kDownloadExecutable:
      fprintf(out, "decision: download the executable\n");
      return;
    case RepairAction::kDownloadMsi:
      fprintf(out, "decision: download the MSI into source \"%s\"\n", plan.source_to_point);
      return;
  }
}

// Each address of the attempts in the order the router tried it.
std::string addresses_of(const std::vector<RecordedTransfer> &attempts) {
  std::string addresses;
  for (const RecordedTransfer &attempt : attempts) {
    if (!addresses.empty()) addresses += ", ";
    addresses += attempt.protocol + "://" + attempt.server + ":" + std::to_string(attempt.port);
  }
  return addresses;
}

// The download's route: which server, through a proxy or not, and each
// address in the order the router would try it; `result` is what the router
// returned when it had no address to try.
void print_route(FILE *out, const std::vector<RecordedTransfer> &attempts, uint32_t result) {
  const char *server = routes_to_management_server(0) ? "the management server" : "the distribution server";
  if (attempts.empty()) {
    // No attempt, so nothing tells whether a proxy would have been used.
    fprintf(out, "server: %s\n", server);
    fprintf(out, "addresses: none (the download would fail with %lu)\n", static_cast<unsigned long>(result));
    return;
  }
  const RecordedTransfer &first = attempts.front();
  fprintf(out, "server: %s, %s%s\n", server, first.through_proxy ? "through the proxy " : "without a proxy",
          first.through_proxy ? first.proxy_server.c_str() : "");
  fprintf(out, "addresses: %s\n", addresses_of(attempts).c_str());
  fprintf(out, "url: %s\n", first.url.c_str());
}

}  // namespace

void print_dry_run(FILE *out) {
  WriteHold hold;
  TransferRecorder recorder;
  InitializeAgentParameters();
  // A settings load without the resource ID asks the management server for it.
  const std::vector<RecordedTransfer> settings_requests = recorder.take();
  if (!settings_requests.empty()) {
    fprintf(out, "settings: would fetch %s from %s\n", settings_requests.front().url.c_str(),
            addresses_of(settings_requests).c_str());
  }

  const RepairPlan plan = plan_repair();
  fprintf(out, "package: %s\n", plan.package.empty() ? "none" : plan.package.c_str());
  print_sources(out, plan);
  print_decision(out, plan);
  if (plan.action == RepairAction::kDownloadExecutable || plan.action == RepairAction::kDownloadMsi) {
    const uint32_t result = AgentDownloadFile(nullptr, 0, plan.url, plan.destination.c_str(), 1);
    print_route(out, recorder.take(), result);
    fprintf(out, "file: %s\n", plan.destination.c_str());
    if (plan.action == RepairAction::kDownloadExecutable) {
      fprintf(out, "unpack into: %s\n", plan.patches_folder.c_str());
    }
  }
  fflush(out);
}

}  // namespace qv
