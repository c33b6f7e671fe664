/*
 * Runs nginx for a test from a configuration written into the fixture's temporary folder. openssl
 * first makes a self-signed certificate for kCertificateHost, then two free loopback ports are
 * picked and nginx is launched until it listens on both. The pid file, logs and temporary bodies
 * all point into that folder, so separate runs never share files.
 */
#include "tests/support/nginx_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace qvtest {
namespace {

std::string configuration(const std::string &folder, std::uint16_t http_port, std::uint16_t https_port) {
  std::string text;
  // As root, nginx would hand its workers to an unprivileged user that cannot
  // read the private temporary folder.
  if (geteuid() == 0) text += "user root;\n";
  // daemon off keeps nginx in the foreground, so the launched process is nginx itself. Each
  // temporary path is moved into the folder so that nothing is written to nginx's built-in
  // locations.
  text +=
      "daemon off;\n"
      "worker_processes 1;\n"
      "pid " + folder + "/nginx.pid;\n"
      "error_log " + folder + "/error.log info;\n"
      "events { worker_connections 64; }\n"
      "http {\n"
      "  access_log " + folder + "/access.log;\n"
      "  client_body_temp_path " + folder + "/client_body;\n"
      "  proxy_temp_path " + folder + "/proxy;\n"
      "  fastcgi_temp_path " + folder + "/fastcgi;\n"
      "  uwsgi_temp_path " + folder + "/uwsgi;\n"
      "  scgi_temp_path " + folder + "/scgi;\n"
      "  default_type application/octet-stream;\n"
      "  sendfile on;\n"
      "  server {\n"
      "    listen 127.0.0.1:" + std::to_string(http_port) + ";\n"
      "    listen 127.0.0.1:" + std::to_string(https_port) + " ssl;\n"
      "    server_name " + NginxFixture::kCertificateHost + ";\n"
      "    ssl_certificate " + folder + "/server.crt;\n"
      "    ssl_certificate_key " + folder + "/server.key;\n"
      "    root " + folder + "/www;\n"
      "  }\n"
      "}\n";
  return text;
}

}  // namespace

NginxFixture::NginxFixture() {
  const std::string nginx = find_program("nginx");
  const std::string openssl = find_program("openssl");
  const std::string folder = folder_.str();
  std::filesystem::create_directories(root());

  const std::string host = kCertificateHost;
  // -nodes leaves the key unencrypted so nginx can load it without a passphrase; two days of
  // validity is enough for one run.
  if (run_program({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", folder + "/server.key", "-out", folder + "/server.crt", "-days", "2", "-subj",
                   "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
                  folder + "/openssl.log") != 0) {
    throw std::runtime_error("openssl could not make the certificate:\n" + read_file(folder + "/openssl.log"));
  }

  // A port taken between our probe and nginx's bind makes nginx exit; try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    http_port_ = free_loopback_port();
    // The two probes can return the same port, and nginx could not listen on it twice.
    do {
      https_port_ = free_loopback_port();
    } while (https_port_ == http_port_);
    write_file(folder + "/nginx.conf", configuration(folder, http_port_, https_port_));
    process_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{nginx, "-p", folder, "-e", folder + "/error.log", "-c", folder + "/nginx.conf"},
        folder + "/output.log");
    // The constructor returns only once both ports accept within ten seconds. Otherwise the
    // process is dropped and new ports are tried, up to three rounds, before it throws with both
    // logs.
    if (process_->wait_for_ports({http_port_, https_port_}, std::chrono::seconds(10))) return;
    process_.reset();
  }
  throw std::runtime_error("nginx did not start:\n" + read_file(folder + "/output.log") +
                           read_file(folder + "/error.log"));
}

// process_ is let go while folder_, which nginx runs from, still exists.
NginxFixture::~NginxFixture() { process_.reset(); }

}  // namespace qvtest
