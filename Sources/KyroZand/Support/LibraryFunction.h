#pragma once

// A function of a system library that is opened (dlopen) when first needed instead of
// being linked, so that starting the program does not map and relocate it.

#include <dlfcn.h>

namespace kyrozand {

// Points `out` at the library's function `name`; false when the library has none.
template <typename Function> bool bindLibraryFunction(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

} // namespace kyrozand
