#pragma once
// A scratch directory for a fuzz target. Targets write files for every input,
// so the directory is made on a memory file system (/dev/shm) where there is
// one: the disk is never touched and runs stay fast. Removed at exit, or,
// when the target crashed, by the next target that makes one.
#include <string>

// Makes the directory once per process and returns it (ends in "/");
// aborts when none can be made.
const std::string& FuzzScratchDirectory();
