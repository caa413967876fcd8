/* The renderer contract: the renderer functions that shaders call.
 *
 * The renderer defines and exports these functions. A shader library that
 * is not linked against the renderer reaches them through its binding
 * (mi_binding.h): forwarding entries with the same names and signatures that
 * look each function up by name in the renderer's module on first use.
 *
 * One named pointer type per function (name_fn) serves both the binding's
 * slot and the cast of the looked-up address.
 *
 * Strings: a char* parameter named "takes" below is taken over by the
 * renderer; it must be a copy made with mi_mem_int_strdup, which the caller
 * never frees afterwards. Strings the renderer returns belong to the
 * renderer and are only read.
 *
 * Lifetimes: each function below that returns a pointer says until when it
 * is valid; after that the shader must not touch it, and nothing the
 * renderer hands out survives a scene reset. A call's parameter block
 * (miFunction::parameters, and state->shader->parameters during a call) is
 * valid until that call is replaced in place (mi_api_function_call_end
 * with its tag) or the scene is reset.
 *
 * The renderer must fill block_size of every call it runs a shader with
 * (miFunction::block_size: the bytes of the parameter block, array elements
 * stored behind it included): the scene setup shader cuts a light list
 * whose count reaches past the block at that size, and with 0 trusts no
 * stored light at all.
 */
#ifndef JUPO_HOST_MI_HOST_FUNCTIONS_H
#define JUPO_HOST_MI_HOST_FUNCTIONS_H

#include "mi_records.h"
#include "mi_state.h"
#include "mi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X(name, result type, parameter list, argument list), for every function
 * with a fixed argument list. The variadic two, mi_query and mi_info, are
 * declared by hand below. */
#define JUPO_FIXED_HOST_FUNCTIONS(X)                                                              \
  /* [scene construction] opens a record for change; null when the tag names nothing; valid       \
     until mi_scene_edit_end on the same tag */                                                   \
  X(mi_scene_edit, void*, (miTag tag), (tag))                                                     \
  /* [scene construction] closes what mi_scene_edit opened on the same tag */                     \
  X(mi_scene_edit_end, void, (miTag tag), (tag))                                                  \
  /* [any rendering thread] multiplies *transmission by what reaches the light; false: blocked */ \
  X(mi_trace_shadow, miBoolean, (miColor * transmission, miState * state), (transmission, state)) \
  /* [any rendering thread] profile value for the state's light direction */                      \
  X(mi_lightprofile_sample, miScalar, (miState * state, miTag profile, miBoolean relative),       \
    (state, profile, relative))                                                                   \
  /* [any thread] address of a connected parameter's value, or the parameter's own when it is     \
     not connected; owned by the renderer, valid as long as the call's parameter block */         \
  X(mi_phen_eval, void*, (miState * state, void* parameter), (state, parameter))                  \
  /* [any thread] renderer memory, valid until released with mi_mem_int_release */                \
  X(mi_mem_int_allocate, void*, (const char* file, int line, int size), (file, line, size))       \
  X(mi_mem_int_release, void, (const char* file, int line, void* block), (file, line, block))     \
  /* [any thread] a renderer copy of text, in renderer memory; valid until released or handed     \
     to a function that takes it */                                                               \
  X(mi_mem_int_strdup, char*, (const char* file, int line, const char* text), (file, line, text)) \
  /* [scene construction] pins an element and returns its record, valid until the matching        \
     mi_db_unpin */                                                                               \
  X(mi_db_access, void*, (miTag tag), (tag))                                                      \
  X(mi_db_unpin, void, (miTag tag), (tag))                                                        \
  /* [scene construction] tag of a named element, 0 if none; takes name */                       \
  X(mi_api_name_lookup, miTag, (char* name), (name))                                              \
  /* [scene construction] name of an element, null if it has none; owned by the renderer,         \
     valid until the element is renamed or the scene is reset */                                  \
  X(mi_api_tag_lookup, const char*, (miTag tag), (tag))                                           \
  /* [scene construction] starts a light profile named name (takes name); the record is           \
     filled until mi_api_lightprofile_end and invalid after it */                                 \
  X(mi_api_lightprofile_begin, miLight_profile*, (char* name), (name))                            \
  /* [scene construction] reads the profile's file; its tag, 0 when it cannot be made */          \
  X(mi_api_lightprofile_end, miTag, (void), ())                                                   \
  /* [scene construction] starts a declaration; takes result, name and the parameter list;        \
     the record is filled until mi_api_funcdecl_end and invalid after it */                       \
  X(mi_api_funcdecl_begin, miFunction_decl*,                                                      \
    (miParameter * result, char* name, miParameter* parameters), (result, name, parameters))      \
  /* [scene construction] the declaration's tag, 0 when it cannot be made */                      \
  X(mi_api_funcdecl_end, miTag, (void), ())                                                       \
  /* [scene construction] a parameter node (takes name, which may be null for a result);          \
     valid until the next mi_api_funcdecl_end */                                                  \
  X(mi_api_parameter_decl, miParameter*, (miInteger type, char* name, miInteger flags),           \
    (type, name, flags))                                                                          \
  /* [scene construction] appends parameter to list; returns the list, whose nodes stay valid     \
     as mi_api_parameter_decl says */                                                             \
  X(mi_api_parameter_append, miParameter*, (miParameter * list, miParameter * parameter),         \
    (list, parameter))                                                                            \
  /* [scene construction] type, array flag and block offset of a declared parameter; takes name */\
  X(mi_api_parameter_lookup, miBoolean,                                                           \
    (miInteger * type, miBoolean * is_array, miInteger * offset, miTag decl, miBoolean in_struct, \
     char* name),                                                                                 \
    (type, is_array, offset, decl, in_struct, name))                                              \
  /* [scene construction] opens a call of the named declaration (takes name) */                   \
  X(mi_api_function_call, miBoolean, (char* name), (name))                                        \
  /* [scene construction] names the parameter that the next value is for (takes name) */         \
  X(mi_api_parameter_name, miBoolean, (char* name), (name))                                       \
  /* [scene construction] a value: the address of the number or colour; for a light profile or   \
     string, a name that the renderer takes over */                                               \
  X(mi_api_parameter_value, miBoolean,                                                            \
    (miInteger type, void* value, miInteger* null_index, miInteger* null_size),                   \
    (type, value, null_index, null_size))                                                         \
  /* [scene construction] ends the call; with an existing call tag its values are replaced in     \
     place and that tag is returned; with 0 a new call tag; 0 on failure */                       \
  X(mi_api_function_call_end, miTag, (miTag old_call), (old_call))                                \
  /* [scene construction] registers call under name (takes name); false if the name is taken */   \
  X(mi_api_shader_add, miBoolean, (char* name, miTag call), (name, call))

#define JUPO_DECLARE_HOST_FUNCTION(name, result, params, args) \
  typedef result(*name##_fn) params;                           \
  result name params;
JUPO_FIXED_HOST_FUNCTIONS(JUPO_DECLARE_HOST_FUNCTION)
#undef JUPO_DECLARE_HOST_FUNCTION

/* [any thread] answers a query about tag into *result; false when it cannot.
 * Codes 15 and 127 take a fifth argument, an int index. */
typedef miBoolean (*mi_query_fn)(int code, miState* state, miTag tag, void* result, ...);
miBoolean mi_query(int code, miState* state, miTag tag, void* result, ...);

/* [any thread] writes a message to the renderer's info log. */
typedef void (*mi_info_fn)(const char* format, ...);
void mi_info(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
