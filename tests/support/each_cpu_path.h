// Runs a test body once on every code path of the byte kernels that this
// processor supports, the path forced for the body and named in every
// failure it reports.
#ifndef TESTS_SUPPORT_EACH_CPU_PATH_H_
#define TESTS_SUPPORT_EACH_CPU_PATH_H_

#include <gtest/gtest.h>

#include <string>

#include "values/cpu_features.h"

namespace trawl::testing {

template <typename Body>
void ForEachCpuPath(Body&& body) {
  for (const zovix::cpu::Path path : zovix::cpu::SupportedPaths()) {
    const zovix::cpu::ScopedPath forced(path);
    SCOPED_TRACE("cpu path " + std::string(zovix::cpu::PathName(path)));
    body(path);
  }
}

}  // namespace trawl::testing

#endif  // TESTS_SUPPORT_EACH_CPU_PATH_H_
