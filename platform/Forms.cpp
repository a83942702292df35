#include "platform/Forms.h"

#include <cstdlib>

namespace forms {

namespace {
Runtime* current = nullptr;
}

Runtime& runtime()
{
    if (current == nullptr) {
        std::abort(); // start-up installs the forms runtime before any window is made
    }
    return *current;
}

void setRuntime(Runtime* r)
{
    current = r;
}

} // namespace forms
