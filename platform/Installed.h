#pragma once

// The one object behind a seam: installed once at start-up (or by a test) and
// reached from everywhere after.

#include <cstdlib>

template <class Seam> class Installed {
public:
    static Seam& get()
    {
        if (s_current == nullptr) {
            std::abort(); // start-up installs every seam before anything asks for it
        }
        return *s_current;
    }
    static void set(Seam* seam) { s_current = seam; }

private:
    static inline Seam* s_current = nullptr;
};
