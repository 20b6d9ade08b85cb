#include "test_certificates.h"

#include <cstdlib>
#include <string>

namespace rf::test {

namespace {

bool run(const std::string& command)
{
    // Output is discarded; only an exit status of 0 counts as success.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::filesystem::path& path)
{
    // Single quotes keep paths with spaces as one shell word.
    return "'" + path.string() + "'";
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder)
{
    TestCertificates result;
    result.caFile = folder / "ca.pem";
    result.certFile = folder / "server.pem";
    result.keyFile = folder / "server.key";
    const auto caKey = folder / "ca.key";
    const auto request = folder / "server.csr";
    // The && chain stops at the first failed step. -copy_extensions copy carries the request's
    // subjectAltName into the signed certificate.
    result.ok =
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ringfetch-test-ca -keyout " + quoted(caKey) +
            " -out " + quoted(result.caFile)) &&
        run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
            "subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
            quoted(result.keyFile) + " -out " + quoted(request)) &&
        run("openssl x509 -req -days 2 -copy_extensions copy -in " + quoted(request) + " -CA " + quoted(result.caFile) +
            " -CAkey " + quoted(caKey) + " -CAcreateserial -out " + quoted(result.certFile));
    return result;
}

}  // namespace rf::test
