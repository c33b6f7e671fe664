// The machine's identity: the test's machine when one is set, else the
// system's answers (adapters_posix.cc, adapters_win32.cc).
#include "platform/adapters.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/win32_error.h"

namespace plat {
namespace {

// Atomic, so setting and reading the pointer from different threads does not race; the pointee
// itself belongs to the test that set it.
std::atomic<const MachineForTesting *> g_machine{nullptr};

}  // namespace

void set_machine_for_testing(const MachineForTesting *machine) { g_machine.store(machine); }

std::uint32_t list_adapters(std::vector<Adapter> *adapters) {
  const MachineForTesting *machine = g_machine.load();
  if (machine == nullptr) return system_list_adapters(adapters);
  // Cleared before the error check, so a failing call leaves the list empty.
  adapters->clear();
  if (machine->adapters_error != 0) return machine->adapters_error;
  try {
    std::vector<Adapter> found = machine->adapters;
    // Sorted by index as the header promises. The sort is stable, so adapters with equal indexes
    // keep the test's order, and the result moves out only after the copy has succeeded.
    std::stable_sort(found.begin(), found.end(),
                     [](const Adapter &a, const Adapter &b) { return a.index < b.index; });
    *adapters = std::move(found);
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

std::uint32_t host_name(char *buffer, std::size_t size) {
  // Checked before dispatch, so the system versions never see a null buffer or a zero size.
  if (buffer == nullptr || size == 0) return kErrorInvalidParameter;
  const MachineForTesting *machine = g_machine.load();
  if (machine == nullptr) return system_host_name(buffer, size);
  if (machine->host_name_error != 0) return machine->host_name_error;
  // The name needs size() + 1 bytes with its terminator: "host" fits a buffer of 5 but not one of
  // 4.
  if (machine->host_name.size() >= size) return kErrorFilenameTooLong;
  std::memcpy(buffer, machine->host_name.c_str(), machine->host_name.size() + 1);
  return kErrorSuccess;
}

std::uint32_t join_information(JoinInformation *join) {
  const MachineForTesting *machine = g_machine.load();
  if (machine == nullptr) return system_join_information(join);
  // Unlike list_adapters, a failure here leaves *join as it was.
  if (machine->join_error != 0) return machine->join_error;
  try {
    *join = machine->join;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

std::uint32_t find_domain_controller(DomainController *controller) {
  const MachineForTesting *machine = g_machine.load();
  if (machine == nullptr) return system_find_domain_controller(controller);
  if (machine->domain_controller_error != 0) return machine->domain_controller_error;
  try {
    *controller = machine->domain_controller;
  } catch (const std::bad_alloc &) {
    return kErrorNotEnoughMemory;
  }
  return kErrorSuccess;
}

}  // namespace plat
