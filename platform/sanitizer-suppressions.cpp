// Built into sanitizer builds only. The UNO runtime keeps the type descriptions it builds
// while passing an engine failure across the bridge until the process ends; they are the
// runtime's caches, not leaks of the program. Its bridge threads (libbinaryurplo) may still
// be taking the connection down when the program exits after ending the engine; what they
// hold then is theirs too. A report would put lines that are no log records on the
// program's standard error.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libbinaryurplo.so\n"
         "leak:libuno_cppu.so\n"
         "leak:libuno_sal.so\n"
         "leak:libuno_cppuhelpergcc3.so\n";
}

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
