#include "renderer/contract/setup_declaration.h"

#include "renderer/contract/session.h"
#include "renderer/contract/shading.h"

namespace renderer {

const std::vector<DeclaredParameter>& setup_shader_parameters() {
  static const std::vector<DeclaredParameter> parameters = {
      {"enable", miTYPE_BOOLEAN, false, 0},  {"verbose", miTYPE_BOOLEAN, false, 0},
      {"color", miTYPE_COLOR, false, 0},     {"shadow", miTYPE_BOOLEAN, false, 0},
      {"factor", miTYPE_SCALAR, false, 0},   {"start", miTYPE_SCALAR, false, 0},
      {"stop", miTYPE_SCALAR, false, 0},     {"file", miTYPE_STRING, false, 0},
      {"format", miTYPE_INTEGER, false, 0},  {"quality", miTYPE_INTEGER, false, 0},
      {"nh_angle", miTYPE_INTEGER, false, 0}, {"nv_angle", miTYPE_INTEGER, false, 0},
      {"flags", miTYPE_INTEGER, false, 0},   {"lights", miTYPE_LIGHT, true, 0},
  };
  return parameters;
}

miTag declare_setup_shader(Database& db) {
  if (miTag existing = db.lookup("jupo_lprofile")) return existing;
  // A scene-construction shader; its result is unused.
  return db.declare("jupo_lprofile", miTYPE_BOOLEAN, setup_shader_parameters(), 1, 0);
}

miTag define_setup_call(Database& db, const SetupRun& run) {
  const miTag file = run.file.empty() ? miNULLTAG : db.add_string(run.file);
  return db.define_call(declare_setup_shader(db),
                        {boolean_value("enable", run.enable), boolean_value("verbose", run.verbose),
                         color_value("color", run.color), boolean_value("shadow", run.shadow),
                         scalar_value("factor", run.factor), scalar_value("start", run.start),
                         scalar_value("stop", run.stop), tag_value("file", miTYPE_STRING, file),
                         integer_value("format", run.format), integer_value("quality", run.quality),
                         integer_value("nh_angle", run.nh_angle), integer_value("nv_angle", run.nv_angle),
                         integer_value("flags", run.flags),
                         tag_array_value("lights", miTYPE_LIGHT, run.lights, run.lights_start, run.lights_count)});
}

bool run_setup(Session& session, const SetupRun& run) {
  return run_scene_shader(session, "jupo_lprofile", define_setup_call(session.database(), run));
}

}  // namespace renderer
