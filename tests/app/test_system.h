// What the process-runner tests need of the system they run on; the system's
// part is test_system_<system>.cc.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvtest {

// A command line that starts the child program (child_program.cc, built
// beside the test program) with `arguments`.
std::string child_command(const std::string &arguments);

// The exit code a parent sees of a child that ended with `code`: Windows
// keeps all 32 bits, POSIX only the low 8.
std::uint32_t exit_code_seen(std::uint32_t code);

// The archiver the agent starts, as the test found it on this machine.
const std::string &archiver_program();

// Puts the archiver where the agent looks for it below `install_folder`.
void install_archiver(const std::filesystem::path &install_folder);

}  // namespace qvtest
