#pragma once

namespace rf::test {

// Forgets every cookie in the process-wide store that requests without cookies of their own
// share, so that a test sees no cookie an earlier test left behind.
void clearCookieStore();

}  // namespace rf::test
