/*
 * Reads and sets the forms runtime through the shared Installed<Runtime>.
 */
#include "platform/Forms.h"

#include "platform/Installed.h"

namespace forms {

Runtime& runtime()
{
    return Installed<Runtime>::get();
}

void setRuntime(Runtime* r)
{
    Installed<Runtime>::set(r);
}

} // namespace forms
