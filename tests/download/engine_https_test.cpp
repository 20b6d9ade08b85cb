/*
 * Writes a self-signed certificate and key, starts the HTTPS test server with them, and downloads
 * the same ranged file twice. The first run uses an engine that does not trust the certificate,
 * and the second uses an engine given that certificate as its CA bundle. Each run checks the event
 * codes, whether the target file exists, and either the exact contents or that the failure message
 * carries the library's reason and the address.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace rf::test {
namespace {

// A self-signed certificate for 127.0.0.1 that also serves as its own authority.
void writeCertificate(const std::string& certPath, const std::string& keyPath)
{
    // The same EC key signs the certificate and is written out as the server's private key.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to a day ahead, so a small clock difference cannot make it not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject makes it self-issued; with CA:TRUE it can act as its own trust
    // anchor when given as the CA bundle.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    // The certificate is passed as both issuer and subject, for extensions that refer to the
    // issuer.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:TRUE"}, std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes after the extensions, so the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST(EngineHttps, CertificatesAreVerified)
{
    TempDir dir;
    const std::string cert = dir.file("cert.pem");
    writeCertificate(cert, dir.file("key.pem"));
    const auto server = startEngineServer(cert, dir.file("key.pem"));
    std::filesystem::create_directory(dir.path() / "out");

    // Each run gets a fresh engine, so the CA bundle of the trusted run cannot affect the
    // untrusted one; both runs use the same target path.
    for (const bool trusted : {false, true}) {
        DownloadEngine engine;
        if (trusted)
            setCaBundle(engine, cert);
        EventLog log;
        const std::string target = (dir.path() / "out" / "a.mp3").string();
        ASSERT_TRUE(addTask(engine, makeTask(server->baseUrl() + "/ranged/3000000.mp3", target, log)));
        ASSERT_TRUE(log.waitForEnd());
        // Both runs must end with code 4, and the untrusted run has 9 where the trusted run has 3;
        // the streamed flag shows which run failed.
        EXPECT_EQ(log.codes(), trusted ? (Codes{3, 4}) : (Codes{9, 4})) << trusted;
        EXPECT_EQ(std::filesystem::exists(target), trusted);
        if (trusted) {
            EXPECT_TRUE(readFile(target) == sampleBody(3000000));
        } else {
            // libcurl's own reason, not its generic text, and the address.
            const std::string messages = log.messages();
            EXPECT_NE(messages.find("self-signed certificate"), std::string::npos) << messages;
            EXPECT_NE(messages.find(server->baseUrl() + "/ranged/3000000.mp3"), std::string::npos) << messages;
        }
    }
}

}  // namespace
}  // namespace rf::test
