// A tiny shared library for the loader tests: one C export and one C++
// export bound by its decorated name, as the math library's are.
extern "C" __attribute__((visibility("default"))) int oiTestAnswer() { return 42; }

__attribute__((visibility("default"))) int testAdd(int a, int b) { return a + b; }
