// libglimmeter_test_no_entry.so: a library without entry points of its own.
// It depends on the Thing library, whose entry points the loader would find
// through it unless the caller insists on the library's own.
extern "C" int GlimmeterTestNoEntryPoints() noexcept { return 0; }
