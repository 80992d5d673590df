#pragma once
// The system's cameras (Qt Multimedia) as the video-input list; the program
// installs it before the run-time context is made.

namespace platform {

void InstallSystemVideoInputs();

}  // namespace platform
