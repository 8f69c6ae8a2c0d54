// A stand-in for bcryptprimitives.dll, for running the Windows build of Codex
// under Wine 8 in tests only. Wine 8 has no bcryptprimitives.dll, and codex.exe
// imports one function from it: ProcessPrng, the random source of the Rust
// standard library. Placed beside codex.exe, this DLL provides it through
// RtlGenRandom (advapi32's SystemFunction036), which Wine does have.
#include <windows.h>

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

extern "C" __declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  // RtlGenRandom takes at most a ULONG at a time.
  constexpr SIZE_T chunk = 1u << 30;
  while (size > 0) {
    ULONG n = static_cast<ULONG>(size < chunk ? size : chunk);
    if (!SystemFunction036(data, n)) return FALSE;
    data += n;
    size -= n;
  }
  return TRUE;
}
