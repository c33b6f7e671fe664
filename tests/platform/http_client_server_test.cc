// The HTTP client against real servers: nginx with files, Range and HEAD,
// over http and over https with a self-signed certificate for another host
// name, and tinyproxy with BasicAuth. A server that cannot start fails the
// tests.
#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// Set when AddressSanitizer is enabled (GCC's macro here, clang's __has_feature below), so
// heap_in_use asks the sanitizer's allocator, which then serves the allocations.
#define QV_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(QV_HEAP_FROM_SANITIZER)
// From the sanitizer's allocator interface (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/http_client.h"
#include "platform/http_client_curl.h"
#include "tests/platform/http_exchange.h"
#include "tests/support/web_server_test.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::HttpExchange;

// The byte at `offset` of the generated test files.
char file_byte(std::uint64_t offset) {
  // The multiplication wraps modulo 2^64, and offset >> 11 adds the offset's 2048-byte block
  // number. Each byte can be recomputed from its offset alone, so readers check content without
  // keeping a copy; offset 0 gives byte 0.
  std::uint64_t x = offset * 0x9E3779B97F4A7C15ull;
  return static_cast<char>((x >> 29) ^ (offset >> 11));
}

void write_generated_file(const std::string &path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  // One 1 MiB block is refilled and written per pass, so memory stays bounded for any file size.
  std::string block(1 << 20, '\0');
  for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
    // The last pass may be shorter: a 1000-byte file takes one pass of 1000 bytes, and 64 MiB
    // takes 64 full passes.
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
    for (std::size_t i = 0; i < length; ++i) block[i] = file_byte(offset + i);
    out.write(block.data(), static_cast<std::streamsize>(length));
  }
}

// Bytes of heap in use now (the sanitizer's count when it owns the heap).
std::size_t heap_in_use() {
#if defined(QV_HEAP_FROM_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  // glibc counts arena allocations in uordblks and mmap-served blocks in hblkhd, so large buffers
  // are included.
  return info.uordblks + info.hblkhd;
#endif
}

class HttpClientServerTest : public qvtest::WebServerTest<HttpClientServerTest> {
 protected:
  // small.bin is written once per suite, and only when the servers started. The HEAD, Range,
  // certificate and proxy tests rely on its 1000 bytes.
  static void SetUpTestSuite() {
    WebServerTest::SetUpTestSuite();
    if (servers_started()) {
      write_generated_file(nginx_->root() + "/small.bin", 1000);
    }
  }
  void TearDown() override {
    // Clears the host map and trusted certificates after each test, so the HTTPS test's overrides
    // do not leak into later tests.
    plat::set_http_host_map_for_testing({});
    plat::set_http_trusted_certificates_for_testing({});
  }
};

TEST_F(HttpClientServerTest, StreamsALargeFileByteIdenticalInBoundedMemory) {
  const std::uint64_t size = 64ull << 20;
  write_generated_file(nginx_->root() + "/large.bin", size);
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", nginx_->http_port(), "/large.bin"));
  // The read buffer is allocated before heap_before is taken, so its 64 KiB does not count as
  // growth.
  std::string buffer(64 * 1024, '\0');
  const std::size_t heap_before = heap_in_use();
  std::size_t heap_peak = heap_before;

  ASSERT_EQ(0u, exchange.send_and_receive());
  ASSERT_EQ(200u, exchange.status());
  std::uint64_t length = 0;
  ASSERT_EQ(0u, exchange.http.query_content_length(exchange.request, &length));
  EXPECT_EQ(size, length);
  std::uint64_t total = 0;
  std::uint64_t mismatches = 0;
  for (;;) {
    std::uint32_t got = 0;
    ASSERT_EQ(0u, exchange.http.read_data(exchange.request, buffer.data(), 64 * 1024, &got));
    if (got == 0) break;
    // Each byte is compared with file_byte at its absolute offset total + i, not its position in
    // the buffer.
    for (std::uint32_t i = 0; i < got; ++i) mismatches += buffer[i] != file_byte(total + i);
    total += got;
    // The peak is sampled after every read, while the client holds its most data.
    heap_peak = std::max(heap_peak, heap_in_use());
  }
  EXPECT_EQ(size, total);
  EXPECT_EQ(0u, mismatches);
  // While 64 MiB passes through, the heap may grow by less than 1 MiB, so the client must stream
  // the body rather than hold it.
  EXPECT_LT(heap_peak - heap_before, 1u << 20) << "heap in use grew to " << heap_peak - heap_before << " bytes";
}

TEST_F(HttpClientServerTest, HeadGivesTheLengthWithoutABody) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", nginx_->http_port(), "/small.bin", "HEAD"));
  ASSERT_EQ(0u, exchange.send_and_receive());
  EXPECT_EQ(200u, exchange.status());
  std::uint64_t length = 0;
  ASSERT_EQ(0u, exchange.http.query_content_length(exchange.request, &length));
  EXPECT_EQ(1000u, length);
  std::uint32_t error = 0;
  // HEAD still reports the length of 1000, but the body read yields nothing and no error.
  EXPECT_EQ("", exchange.read_body(&error));
  EXPECT_EQ(0u, error);
}

TEST_F(HttpClientServerTest, RangeGivesPartialContent) {
  HttpExchange exchange;
  ASSERT_EQ(0u, exchange.open("127.0.0.1", nginx_->http_port(), "/small.bin"));
  // The range is inclusive: bytes 100 through 199 are 100 bytes, answered with 206 and a
  // Content-Range naming the total of 1000.
  ASSERT_EQ(0u, exchange.http.add_request_headers(exchange.request, u"Range: bytes=100-199"));
  ASSERT_EQ(0u, exchange.send_and_receive());
  EXPECT_EQ(206u, exchange.status());
  std::u16string raw;
  ASSERT_EQ(0u, exchange.http.query_raw_headers(exchange.request, &raw));
  EXPECT_NE(std::u16string::npos, raw.find(u"\r\nContent-Range: bytes 100-199/1000\r\n"));
  std::uint64_t length = 0;
  ASSERT_EQ(0u, exchange.http.query_content_length(exchange.request, &length));
  EXPECT_EQ(100u, length);
  std::uint32_t error = 0;
  std::string body = exchange.read_body(&error);
  EXPECT_EQ(0u, error);
  ASSERT_EQ(100u, body.size());
  // The body starts at file offset 100, so body[i] must equal file_byte(100 + i).
  for (int i = 0; i < 100; ++i) EXPECT_EQ(file_byte(100 + i), body[i]) << i;
}

struct CertificateCase {
  const char *name;
  bool trust_certificate;
  bool by_certificate_name;  // the certificate's host name mapped to 127.0.0.1, else 127.0.0.1
  std::uint32_t security_flags;
  std::uint32_t send_code;
};

TEST_F(HttpClientServerTest, HttpsVerifiesCertificatesUnlessTold) {
  plat::set_http_host_map_for_testing({{qvtest::NginxFixture::kCertificateHost, "127.0.0.1"}});
  // Only kHttpSecurityIgnoreAll gets past an untrusted certificate; ignoring the unknown authority
  // and the name fault still ends in kHttpErrorSecureInvalidCa. The name fault arises only when
  // connecting by 127.0.0.1.
  const CertificateCase cases[] = {
      {"unknown authority", false, false, 0, plat::kHttpErrorSecureInvalidCa},
      {"every fault ignored", false, false, plat::kHttpSecurityIgnoreAll, 0},
      {"trusted, other name", true, false, 0, plat::kHttpErrorSecureCertNameInvalid},
      {"trusted, name fault ignored", true, false, plat::kHttpSecurityIgnoreCertNameInvalid, 0},
      {"trusted, its own name", true, true, 0, 0},
      {"only the name fault ignored", false, true, plat::kHttpSecurityIgnoreCertNameInvalid,
       plat::kHttpErrorSecureInvalidCa},
      {"part of the chain faults ignored", false, true,
       plat::kHttpSecurityIgnoreUnknownCa | plat::kHttpSecurityIgnoreCertNameInvalid, plat::kHttpErrorSecureInvalidCa},
  };
  for (const CertificateCase &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file name means no extra trusted certificate for this case.
    plat::set_http_trusted_certificates_for_testing(c.trust_certificate ? nginx_->certificate_file() : "");
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open(c.by_certificate_name ? qvtest::NginxFixture::kCertificateHost : "127.0.0.1",
                                nginx_->https_port(), "/small.bin", "GET", plat::kHttpFlagSecure));
    // Starting at 99 proves that query_option wrote the value: a new secure request has no
    // security flags set.
    std::uint32_t flags = 99;
    ASSERT_EQ(0u, exchange.http.query_option(exchange.request, plat::kHttpOptionSecurityFlags, &flags));
    EXPECT_EQ(0u, flags);
    ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionSecurityFlags, flags | c.security_flags));
    // Certificate faults surface from send_request, so a failing case skips receiving.
    EXPECT_EQ(c.send_code, exchange.http.send_request(exchange.request, {}, nullptr, 0, 0));
    if (c.send_code != 0) continue;
    ASSERT_EQ(0u, exchange.http.receive_response(exchange.request));
    EXPECT_EQ(200u, exchange.status());
    std::uint32_t error = 0;
    EXPECT_EQ(1000u, exchange.read_body(&error).size());
  }
}

struct ProxyCase {
  const char *name;
  bool secure;
  const char *user;
  const char *password;
  const char *bypass;
  std::uint32_t status;
  bool through_proxy;
};

TEST_F(HttpClientServerTest, ProxyWithBasicCredentials) {
  const ProxyCase cases[] = {
      {"http, right credentials", false, qvtest::kProxyUser, qvtest::kProxyPassword, "", 200, true},
      // tinyproxy answers a wrong password with 401, missing credentials with 407.
      {"http, wrong password", false, qvtest::kProxyUser, "wrong", "", 401, true},
      {"http, no credentials", false, "", "", "", 407, true},
      {"https tunnel, right credentials", true, qvtest::kProxyUser, qvtest::kProxyPassword, "", 200, true},
      {"https tunnel, wrong password", true, qvtest::kProxyUser, "wrong", "", 401, true},
      {"https tunnel, no credentials", true, "", "", "", 407, true},
      {"bypassed server", false, qvtest::kProxyUser, "wrong", "localhost;127.0.0.*", 200, false},
  };
  int request_number = 0;
  for (const ProxyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A path of its own shows in the proxy's log whether this request passed it.
    const std::string path = "/small.bin?case=" + std::to_string(++request_number);
    HttpExchange exchange;
    ASSERT_EQ(0u, exchange.open("127.0.0.1", c.secure ? nginx_->https_port() : nginx_->http_port(), path, "GET",
                                c.secure ? plat::kHttpFlagSecure : 0,
                                "127.0.0.1:" + std::to_string(proxy_->port()), c.bypass));
    if (c.secure) {
      // HTTPS cases ignore every certificate fault, so only proxy authentication decides the
      // status.
      ASSERT_EQ(0u, exchange.http.set_option(exchange.request, plat::kHttpOptionSecurityFlags,
                                             plat::kHttpSecurityIgnoreAll));
    }
    // An empty user sets no credentials at all, which the proxy answers with 407.
    if (*c.user != '\0') {
      ASSERT_EQ(0u, exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyUsername,
                                                  qvtest::u16(c.user)));
      ASSERT_EQ(0u, exchange.http.set_option_text(exchange.request, plat::kHttpOptionProxyPassword,
                                                  qvtest::u16(c.password)));
    }
    ASSERT_EQ(0u, exchange.send_and_receive());
    EXPECT_EQ(c.status, exchange.status());
    std::uint32_t error = 0;
    std::string body = exchange.read_body(&error);
    EXPECT_EQ(0u, error);
    if (c.status == 200) {
      ASSERT_EQ(1000u, body.size());
      // The last byte confirms the whole file arrived, not just a prefix.
      EXPECT_EQ(file_byte(999), body[999]);
    }
    // Through an HTTPS tunnel the path travels inside TLS, so the proxy-log check is made only for
    // plain http.
    if (!c.secure) {
      EXPECT_EQ(c.through_proxy, proxy_->log().find(path) != std::string::npos) << proxy_->log();
    }
  }
}

}  // namespace
