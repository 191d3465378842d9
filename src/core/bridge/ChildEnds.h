#pragma once

#include <functional>

// Tells of children's ends where no pidfd can (Linux before 5.3, other Unix systems): SIGCHLD's
// handler writes a byte to a pipe that the main thread watches, and then every watcher looks
// whether its own child was the one. A SIGCHLD handler that was there before is still called.
namespace child_ends {

// look runs on the main thread after any child's end, until unwatch(key). False when SIGCHLD
// cannot be watched here.
bool watch(const void* key, std::function<void()> look);
void unwatch(const void* key);

} // namespace child_ends
