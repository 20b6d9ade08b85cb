#pragma once
#include <string>

namespace rf {

// A CA bundle (PEM file) that HTTPS requests trust in place of the system's store, for a
// site whose certificates come from a private authority. Empty (the start value) means the
// system's store. Certificates are always verified.
void setHttpCaBundle(std::string path);
std::string httpCaBundle();

}  // namespace rf
