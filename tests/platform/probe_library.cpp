// A library that lies beside the test program and nowhere in the system
// folder: the system's loader must not find it.
extern "C" __declspec(dllexport) int keywrightProbe() {
  return 1;
}
