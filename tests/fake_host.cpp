// A second host module for the binding's tests: it exports two renderer
// functions under their names and counts the calls that reach it, so a test
// can tell which module a library's call went to.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "mi_host_functions.h"

namespace {
int g_queries = 0;
int g_infos = 0;
std::string g_last_info;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) miBoolean mi_query(int, miState*, miTag, void*, ...) {
  ++g_queries;
  return miFALSE;
}

__attribute__((visibility("default"))) void mi_info(const char* format, ...) {
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  g_last_info = text;
  ++g_infos;
}

__attribute__((visibility("default"))) int fake_host_queries() { return g_queries; }
__attribute__((visibility("default"))) int fake_host_infos() { return g_infos; }

}  // extern "C"
