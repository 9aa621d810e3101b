// A small shared object for the embedded-module tests: one function the test calls.
extern "C" __attribute__((visibility("default"))) int tindle_sample_module_answer() {
    return 4242;
}
