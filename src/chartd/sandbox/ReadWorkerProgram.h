#pragma once

namespace chartd {

// The read worker program (chartd-read-worker), which chartd starts for each upload to read:
//   chartd-read-worker MEMORY MAX_PIXELS MAX_FILE_BYTES CPU_SECONDS PARENT_PID
// with its socket to chartd on descriptor 3 (kReadWorkerSocket). It confines itself
// (confineReadWorker), says it is ready (one byte), reads one job (ReadMessages.h), reads the
// picture with readPictureJob and writes the reply. Not meant to be run by hand.
// Returns the exit status: 0 after a reply, 1 when chartd went away, 2 for wrong arguments,
// 3 when it cannot be confined (with a line on standard error saying why).
int runReadWorker(int argc, char** argv);

}  // namespace chartd
