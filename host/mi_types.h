/* The renderer contract: basic types and the codes that both sides agree on.
 *
 * Plain C so that the renderer, the shader library and any other shader
 * module can share it. Everything here is a value; no pointer ownership.
 */
#ifndef JUPO_HOST_MI_TYPES_H
#define JUPO_HOST_MI_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of a scene database element (light, light instance, light
 * profile, string, function call, function declaration). 0 means none. */
typedef uint32_t miTag;
#define miNULLTAG ((miTag)0)

/* 32-bit truth value: nonzero is true. */
typedef int32_t miBoolean;
#define miFALSE 0
#define miTRUE 1

typedef int32_t miInteger;
typedef float miScalar;

typedef struct miColor {
  float r, g, b, a;
} miColor;

typedef struct miVector {
  float x, y, z;
} miVector;

/* Parameter type codes, as passed to the declaration and value calls. */
enum miParamType {
  miTYPE_BOOLEAN = 0,
  miTYPE_INTEGER = 1,
  miTYPE_SCALAR = 2,
  miTYPE_STRING = 3,      /* a tag of a string element */
  miTYPE_COLOR = 4,
  miTYPE_LIGHT = 11,      /* a tag of a light instance */
  miTYPE_LIGHTPROFILE = 17
};

/* Query codes for mi_query, with what the result address receives. */
enum miQueryCode {
  miQ_INST_ITEM = 7,         /* miTag: the item (here: the light) of an instance tag */
  miQ_INDEXED_A = 15,        /* takes a fifth argument (an index); unused by this library */
  miQ_LIGHT_EXPONENT = 25,   /* miScalar: a light's decay exponent */
  miQ_LIGHT_SHADER = 29,     /* miTag: a light's shader (function call) tag */
  miQ_FUNC_USERPTR = 51,     /* void**: address of the current shader instance's user pointer */
  miQ_FUNC_DECL = 54,        /* miTag: the declaration tag of a function tag */
  miQ_INDEXED_B = 127        /* takes a fifth argument (an index); unused by this library */
};

/* Ray types of the render state. */
enum miRayType {
  miRAY_EYE = 0,
  miRAY_REFLECT = 1,
  miRAY_REFRACT = 2,
  miRAY_SHADOW = 3,
  miRAY_LIGHT = 4, /* an illumination sample: the light shader is asked for its colour */
  miRAY_NONE = 9
};

/* Apply mask bits of a function declaration: what the shader may be used as. */
enum miApplyMask {
  miAPPLY_MATERIAL = 1,
  miAPPLY_GEOMETRY = 2,
  miAPPLY_LIGHT = 4
};

/* Light profile formats of the light profile record. */
enum miLightProfileFormat {
  miLP_FORMAT_UNSPECIFIED = 0, /* the renderer detects it from the contents */
  miLP_FORMAT_IES = 1,
  miLP_FORMAT_EULUMDAT = 2
};

/* Interpolation bases of the light profile record. */
enum miLightProfileBasis {
  miLP_BASIS_NONE = 0,
  miLP_BASIS_HERMITE = 1
};

/* Light profile flags. */
#define miLP_FLAG_CLOCKWISE 1 /* horizontal angles are measured clockwise */

#ifdef __cplusplus
}
#endif

#endif
