# Writes OUTPUT, a C++ source that returns the text of INPUT from shell::global_script_interface().
file(READ ${INPUT} text)
string(FIND "${text}" ")pelmo_js\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from shell/js/global.js by the build; do not edit.\n"
  "#include \"shell/global_script.h\"\n\n"
  "namespace shell {\n\n"
  "std::string_view global_script_interface() {\n"
  "  static constexpr std::string_view kText = R\"pelmo_js(${text})pelmo_js\";\n"
  "  return kText;\n"
  "}\n\n"
  "}  // namespace shell\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
