// Shared set-up of the fuzz targets: the object classes registered, the loopback names local, the
// coordinator object and the null value made once, and the check that fails a run.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlLogger/QvlLogger.h"

namespace QvlFuzz {

// Once per process. Log lines are dropped: a run does millions of inputs.
inline bool setUp() {
    Qvl::Logger::setLogLevel(0);
    Qvl::InternalCoordinator::registerObjectClasses();
    for (const char* name : {"127.0.0.1", "::1", "localhost"}) Qvl::InternalCoordinator::registerLocalHostName(name);
    Qvl::DataNull::factory();
    Qvl::InternalCoordinator::factory()->createGUID();
    return true;
}

// A broken property ends the run at once, so that the fuzzer keeps the input.
inline void require(bool property, const char* what) {
    if (property) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

} // namespace QvlFuzz
