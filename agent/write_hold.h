// Writes held: while a WriteHold lives, the agent changes nothing on the
// machine. writeValue and addRegistryKey leave the registry as it is and keep
// what they were given in memory, where ReadRegSZ and ReadDwordRegistryData
// of this process see it first; the key container is looked at but neither
// created nor given new keys. A dry run reads back the defaults it settles
// exactly as a real run would, and the registry stays byte-identical.
#pragma once

namespace qv {

class WriteHold {
 public:
  WriteHold();
  ~WriteHold();
  WriteHold(const WriteHold &) = delete;
  WriteHold &operator=(const WriteHold &) = delete;
};

// True while a WriteHold lives.
bool writes_held();

}  // namespace qv
