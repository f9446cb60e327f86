#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace relay::test {

// A self-signed certificate for 127.0.0.1 and its key, made in a directory of their own and removed with the object.
class TestCertificate {
 public:
  TestCertificate() : dir_(std::filesystem::temp_directory_path() / ("relay-tls-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        KeyFile() + " -out " + CertFile() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  ~TestCertificate() { std::filesystem::remove_all(dir_); }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  std::string CertFile() const { return (dir_ / "cert.pem").string(); }
  std::string KeyFile() const { return (dir_ / "key.pem").string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace relay::test
