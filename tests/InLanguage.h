#pragma once

// The interface's language for as long as the object lives; Japanese, the
// program's own, again afterwards.

#include "platform/Translate.h"

struct InLanguage {
    explicit InLanguage(UiLanguage language) { SetUiLanguage(language); }
    ~InLanguage() { SetUiLanguage(UiLanguage::Japanese); }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;
};
