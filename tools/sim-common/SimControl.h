/* The control function every simulated vendor library of tools/ exports
 * beside the functions of its vendor contract.
 *
 * SimControl takes a JSON object of knobs (see the library's README.md),
 * applies it and answers with the simulator's state and call log as JSON,
 * written into
 * `reply` (at most replySize bytes, NUL included). It returns the length of
 * the whole answer (so a caller can ask again with a larger buffer), or -1
 * when the input was refused (the answer then says why). */
#ifndef VELMORA_TOOLS_SIM_COMMON_SIMCONTROL_H
#define VELMORA_TOOLS_SIM_COMMON_SIMCONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TSimControl)(const char* json, char* reply, int32_t replySize);
int32_t SimControl(const char* json, char* reply, int32_t replySize);

#ifdef __cplusplus
}
#endif

#endif
