#pragma once
// How many processors this process may run on (its affinity, not the machine's count), so a
// pinned export does not start more composing threads than it has cores.
namespace quillora_export::pump_cores {

unsigned usable();

}  // namespace quillora_export::pump_cores
