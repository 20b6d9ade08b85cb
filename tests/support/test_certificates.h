#pragma once
#include <filesystem>

namespace rf::test {

struct TestCertificates {
    std::filesystem::path caFile;    // PEM of the CA that signed the server certificate
    std::filesystem::path certFile;  // server certificate for 127.0.0.1 and localhost
    std::filesystem::path keyFile;
    bool ok = false;
};

// Makes a throw-away CA and a server certificate signed by it in `folder` (openssl command).
TestCertificates makeTestCertificates(const std::filesystem::path& folder);

}  // namespace rf::test
