#include "renderer/contract/setup_declaration.h"

#include "renderer/contract/session.h"
#include "renderer/contract/shading.h"

namespace renderer {

std::vector<DeclaredParameter> setup_shader_parameters() {
  std::vector<DeclaredParameter> declared;
  for (const SetupParameter& p : setup_parameters()) declared.push_back({p.name, p.type, p.is_array(), 0});
  return declared;
}

miTag declare_setup_shader(Database& db) {
  if (miTag existing = db.lookup("jupo_lprofile")) return existing;
  // A scene-construction shader; its result is unused.
  return db.declare("jupo_lprofile", miTYPE_BOOLEAN, setup_shader_parameters(), 1, 0);
}

miTag define_setup_call(Database& db, const SetupRun& run) {
  std::vector<Database::Value> values;
  for (const SetupParameter& p : setup_parameters()) {
    std::visit(Overloaded{
                   [&](bool SetupRun::*field) { values.push_back(boolean_value(p.name, run.*field)); },
                   [&](int SetupRun::*field) { values.push_back(integer_value(p.name, run.*field)); },
                   [&](float SetupRun::*field) { values.push_back(scalar_value(p.name, run.*field)); },
                   [&](miColor SetupRun::*field) { values.push_back(color_value(p.name, run.*field)); },
                   [&](std::string SetupRun::*field) {
                     const std::string& text = run.*field;
                     values.push_back(tag_value(p.name, p.type, text.empty() ? miNULLTAG : db.add_string(text)));
                   },
                   [&](std::vector<miTag> SetupRun::*field) {
                     values.push_back(
                         tag_array_value(p.name, p.type, run.*field, run.lights_start, run.lights_count));
                   },
               },
               p.field);
  }
  return db.define_call(declare_setup_shader(db), values);
}

bool run_setup(Session& session, const SetupRun& run) {
  return run_scene_shader(session, "jupo_lprofile", define_setup_call(session.database(), run));
}

}  // namespace renderer
