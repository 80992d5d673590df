/* The control function every simulated vendor library exports beside the
   vendor's own: a JSON command in, the answer (knobs, state, calls) into
   `out` with snprintf rules; the answer's length, or -1 for a bad command.
   See tools/dsterminal-sim/SimKit.h. */
#ifndef VELMORA_SIM_CONTROL_H
#define VELMORA_SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t SimControl(const char* command, char* out, int32_t outSize);

#ifdef __cplusplus
}
#endif

#endif
