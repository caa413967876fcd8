/* Reading a shader parameter the way the renderer defines it: a parameter
 * connected to another shader or an interface is evaluated by the renderer,
 * any other is read as stored. */
#ifndef JUPO_HOST_MI_EVAL_H
#define JUPO_HOST_MI_EVAL_H

#include "mi_host_functions.h"

#ifdef __cplusplus

// [any thread] Address of the parameter's value; owned by the renderer or
// the parameter block, valid during the current shader call.
template <class T>
inline const T* mi_eval(miState* state, const T* parameter) {
  const miFunction* shader = state ? state->shader : nullptr;
  if (shader && shader->connection_offset) {
    const miTag connection = *reinterpret_cast<const miTag*>(
        reinterpret_cast<const char*>(parameter) + shader->connection_offset);
    if (connection) {
      const void* value = mi_phen_eval(state, const_cast<T*>(parameter));
      // A renderer that cannot evaluate it leaves the stored value.
      if (value) return static_cast<const T*>(value);
    }
  }
  return parameter;
}

#endif

#endif
