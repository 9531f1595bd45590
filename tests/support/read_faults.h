// Read errors made by the kernel: a system call filter that fails with EIO
// every read() of this thread (and of the threads it starts from then on)
// into a given buffer, or from a given descriptor. The filter stays for the
// rest of the process, so a test installs it in a child process of its own
// (child_process.h). False when the kernel takes no such filter.
#pragma once

namespace testsupport {

bool FailReadsInto(const void* buffer);
bool FailReadsFrom(int fd);

}  // namespace testsupport
