/*
 * Default per-frame web-stream step, forwarded to a global function.
 */
#include "Runtime/Misc/LoadingServices.h"

#include "Runtime/Serialize/QueltWebStream.h"

// Without the leading :: this would call itself.
void LoadingServices::UpdateWebStreams()
{
    ::UpdateWebStreams();
}
