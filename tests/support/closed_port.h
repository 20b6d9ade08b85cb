#pragma once

namespace rf::test {

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

}  // namespace rf::test
