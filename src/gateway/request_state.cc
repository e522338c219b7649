/*
 * Defines the process-wide request state and resets it to default values.
 */
#include "gateway/request_state.h"

namespace mivot {

TRequestState State;

void ResetState() { State = TRequestState{}; }

}  // namespace mivot
