#include "tests/support/tinyproxy_fixture.h"

#include <stdexcept>

namespace qvtest {

TinyproxyFixture::TinyproxyFixture(std::string user, std::string password) {
  const std::string tinyproxy = find_program("tinyproxy");
  const std::string folder = folder_.str();
  // A port taken between our probe and tinyproxy's bind makes it exit; try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_loopback_port();
    // No User/Group: tinyproxy then keeps the user it was started as.
    write_file(folder + "/tinyproxy.conf",
               "Port " + std::to_string(port_) + "\n"
               "Listen 127.0.0.1\n"
               "Timeout 30\n"
               "LogFile \"" + folder + "/tinyproxy.log\"\n"
               "LogLevel Info\n"
               "PidFile \"" + folder + "/tinyproxy.pid\"\n"
               "MaxClients 16\n"
               "Allow 127.0.0.1\n"
               "BasicAuth " + user + " " + password + "\n"
               "DisableViaHeader Yes\n");
    process_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{tinyproxy, "-d", "-c", folder + "/tinyproxy.conf"}, folder + "/output.log");
    if (process_->wait_for_ports({port_}, std::chrono::seconds(10))) return;
    process_.reset();
  }
  throw std::runtime_error("tinyproxy did not start:\n" + read_file(folder + "/output.log") + log());
}

TinyproxyFixture::~TinyproxyFixture() { process_.reset(); }

std::string TinyproxyFixture::log() const { return read_file(folder_ / "tinyproxy.log"); }

}  // namespace qvtest
