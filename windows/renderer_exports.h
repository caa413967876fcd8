/* Windows: every renderer function that a shader library calls is exported
 * by the program that links the stand-in renderer in, as a renderer .exe
 * exports them; the library finds them with GetProcAddress on the module
 * handle it is given. Put in front of every renderer source (-include,
 * renderer/CMakeLists.txt), so that each definition sees its function
 * declared __declspec(dllexport). The names come from the contract's own
 * list; a signature that differs from the contract's fails to compile.
 */
#ifndef JUPO_WINDOWS_RENDERER_EXPORTS_H
#define JUPO_WINDOWS_RENDERER_EXPORTS_H

#include "mi_host_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JUPO_EXPORT_HOST_FUNCTION(name, result, params, args) __declspec(dllexport) result name params;
JUPO_FIXED_HOST_FUNCTIONS(JUPO_EXPORT_HOST_FUNCTION)
#undef JUPO_EXPORT_HOST_FUNCTION

__declspec(dllexport) miBoolean mi_query(int code, miState* state, miTag tag, void* result, ...);
__declspec(dllexport) void mi_info(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
