// How the window program ends when the C++ runtime gives up (an exception no
// one catches, a noexcept broken): at once, through abort(), as the runtime's
// default handler ends it too. That default first names the exception's type
// on stderr, which the window program does not have (it is built -mwindows,
// with no console), and for that links the C++ name demangler: some 45 KB of
// the program. Defining the handler here keeps the runtime's from being linked;
// the command line, which has a console, keeps the runtime's message.
#include <cstdlib>
#include <exception>

// The name is the runtime's own: a definition in the program takes the place
// of the library's.
namespace __gnu_cxx {  // NOLINT(bugprone-reserved-identifier,cert-dcl58-cpp)

void __verbose_terminate_handler() {  // NOLINT(bugprone-reserved-identifier)
  std::abort();
}

}  // namespace __gnu_cxx
