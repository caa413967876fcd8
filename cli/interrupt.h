// Interrupts (Ctrl-C, a kill from a job system) end the command at once,
// at any moment, leaving no temporary and no half-written file behind.
#pragma once

namespace cli {

// SIGINT, SIGTERM and SIGHUP: the temporary files of unfinished writes are
// removed and the process exits with 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM). A finished file is renamed into place whole, so
// it is either there complete or not at all.
void end_on_interrupt();

}  // namespace cli
