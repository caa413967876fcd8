/* The shader library's binding to the renderer.
 *
 * The library is not linked against the renderer. The renderer hands over
 * its own module handle through miSetModuleHandle before it calls any
 * shader entry; from then on each renderer function (mi_host_functions.h)
 * is looked up by name in that module the first time the library calls it.
 * The forwarding entries are hidden: the library's own calls stay on them,
 * and a lookup in the renderer's module can never find them.
 */
#ifndef JUPO_HOST_MI_BINDING_H
#define JUPO_HOST_MI_BINDING_H

#include "mi_host_functions.h"

#if defined(_WIN32)
#define JUPO_EXPORT __declspec(dllexport)
#define JUPO_HIDDEN
#else
#define JUPO_EXPORT __attribute__((visibility("default")))
#define JUPO_HIDDEN __attribute__((visibility("hidden")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* [before any shader entry] Stores the renderer's module handle (an
 * HMODULE on Windows, a dlopen handle elsewhere; owned by the renderer) and
 * forgets every function looked up so far, so that each is looked up again
 * in the new module. */
JUPO_EXPORT void miSetModuleHandle(void* handle);

#ifdef __cplusplus
}
#endif

#endif
