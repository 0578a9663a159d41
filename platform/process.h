#pragma once

// The process itself.

namespace vardeko {

// Keeps secrets in memory out of core dumps and debuggers where the system
// allows it.
void protect_process();

// Run once at start: signal dispositions that vardeko relies on are set
// as it needs them, whatever the starter left, and the program file is
// held open so that the clipboard clearer can start from it even after the
// file has been replaced.
void prepare_process();

}  // namespace vardeko
