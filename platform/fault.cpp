// The rules of the test-only fault seam (see fault.h). Built only into
// keywright_platform_faulty.
#include "platform/fault.h"

#include <limits>
#include <mutex>
#include <vector>

namespace keywright::platform::fault {
namespace {

// Holds the process-wide rules that tests add and file operations look up, with one mutex guarding
// each public call.
std::mutex rulesLock;
std::vector<rule> rules;

// Takes no lock: the caller must hold rulesLock while using the returned pointer, since a later
// push_back or clear may invalidate it.
const rule* find(operation op, const std::string& path) {
  for (const rule& r : rules) {
    if (r.op == op && path.find(r.pathContains) != std::string::npos) return &r;
  }
  return nullptr;
}

}  // namespace

void inject(const rule& r) {
  std::lock_guard<std::mutex> hold(rulesLock);
  rules.push_back(r);
}

void clear() {
  std::lock_guard<std::mutex> hold(rulesLock);
  rules.clear();
}

int failure(operation op, const std::string& path) {
  std::lock_guard<std::mutex> hold(rulesLock);
  const rule* r = find(op, path);
  return r ? r->errorCode : 0;
}

std::size_t writeLimit(const std::string& path, int& code) {
  std::lock_guard<std::mutex> hold(rulesLock);
  const rule* r = find(operation::write, path);
  // Writers test code, not the limit, so a rule with errorCode 0 acts as no fault.
  code = r ? r->errorCode : 0;
  return r ? r->writeAfterBytes : std::numeric_limits<std::size_t>::max();
}

}  // namespace keywright::platform::fault
