#pragma once
#include <string>

namespace rf {

// For tests only: a CA certificate file (PEM) that HTTPS requests trust in place of the
// system's store. Empty restores the system's store. Certificates are always verified.
void setHttpTestCaFile(std::string path);
std::string httpTestCaFile();

}  // namespace rf
