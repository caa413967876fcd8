/* The renderer contract: the scene records that shaders read or fill.
 *
 * A record's address comes from mi_db_access (read, pinned until
 * mi_db_unpin), mi_scene_edit (changed, open until mi_scene_edit_end) or a
 * scene-construction begin call (filled until the matching end call). The
 * renderer owns every record; shaders never free one.
 */
#ifndef JUPO_HOST_MI_RECORDS_H
#define JUPO_HOST_MI_RECORDS_H

#include "mi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A light. Its shader is what the renderer calls for illumination samples. */
typedef struct miLight {
  miTag shader;       /* function call tag of its light shader; 0: none */
  miScalar exponent;  /* decay exponent: 2 is the physical inverse square */
  miVector origin;    /* position, world space */
  miVector axis;      /* photometric axis: vertical angle 0, unit length */
  miVector c0;        /* direction of horizontal angle 0, unit, perpendicular to axis */
} miLight;

/* An instance places an item (here: a light) in the scene. */
typedef struct miInstance {
  miTag item; /* the instanced element */
} miInstance;

/* A light profile, as the scene-construction calls fill it. The renderer
 * reads the measured distribution from the file at mi_api_lightprofile_end. */
typedef struct miLight_profile {
  miTag file;              /* string element with the file name; 0: none */
  miInteger format;        /* miLightProfileFormat */
  miInteger base;          /* miLightProfileBasis */
  miInteger quality;       /* oversampling of the renderer's sampled table; 0 or 1: none */
  miInteger n_horz_angles; /* horizontal resolution of the sampled table; 0: the file's own */
  miInteger n_vert_angles; /* vertical resolution of the sampled table; 0: the file's own */
  miInteger flags;         /* miLP_FLAG_* */
  const void* table;       /* the renderer's sampled table; owned by the renderer, set at end, valid until the scene is reset */
} miLight_profile;

/* One declared parameter: a node of a declaration's parameter list. Made by
 * mi_api_parameter_decl and chained by mi_api_parameter_append; owned by
 * the renderer, which takes the list over in mi_api_funcdecl_begin. */
typedef struct miParameter {
  miInteger type;           /* miParamType */
  const char* name;         /* owned by the renderer, valid until the declaration ends; null for a result */
  miInteger flags;          /* reserved, 0 */
  struct miParameter* next; /* next parameter in declaration order */
} miParameter;

/* A function (shader) declaration. */
typedef struct miFunction_decl {
  miInteger version;       /* shader version; must equal what its _version entry returns */
  miInteger apply;         /* miApplyMask bits */
  miInteger result_type;   /* miParamType of the result */
  miInteger block_size;    /* bytes of the parameter block laid out from the parameters */
  const char* declaration; /* the declaration as text, kept by the renderer for checks; owned by the renderer,
                              valid until the scene is reset */
} miFunction_decl;

/* A function call: one use of a declared shader with its parameter values.
 *
 * Evaluating a parameter: when connection_offset is nonzero and the word at
 * that offset past the parameter is nonzero, the parameter is connected and
 * its value is at mi_phen_eval(state, parameter address); otherwise it is the
 * stored value. */
typedef struct miFunction {
  miTag decl;                  /* its declaration */
  miInteger connection_offset; /* bytes from a parameter to its connection word; 0: nothing connected */
  miInteger block_size;        /* bytes of the parameter block */
  void* parameters;            /* the parameter block in declaration order; owned by the renderer, valid
                                  until the call is replaced in place or the scene is reset */
} miFunction;

#ifdef __cplusplus
}
#endif

#endif
