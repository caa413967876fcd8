/* The renderer contract: the render state handed to every shader call.
 *
 * The renderer owns the state; a shader reads it during the call only and
 * never keeps its address. Light shaders read ray_type, dist,
 * light_instance and shader; the rest belongs to the renderer.
 */
#ifndef JUPO_HOST_MI_STATE_H
#define JUPO_HOST_MI_STATE_H

#include "mi_records.h"
#include "mi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct miState {
  miInteger ray_type;    /* miRayType; miRAY_LIGHT for an illumination sample */
  double dist;           /* distance from the illuminated point to the light */
  miTag light_instance;  /* the light instance being sampled */
  miFunction* shader;    /* the current shader record; owned by the renderer, valid during the call */

  /* The renderer's side of an illumination sample. */
  miVector point;        /* illuminated point, world space */
  miVector normal;       /* surface normal at the point, world space */
  miVector dir;          /* unit direction from the point towards the light */
  miInteger thread;      /* rendering thread index */
  void* renderer;        /* the renderer's context for this call; owned by the renderer */
} miState;

#ifdef __cplusplus
}
#endif

#endif
