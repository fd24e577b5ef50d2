// Program entry of the coordinator executable.
#include <cstdio>
#include <cstring>

#include "QvlLogger/QvlLogger.h"

int main(int argc, char** argv) {
    Qvl::Logger::setLogLevel(0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            std::printf("0.0.7\n");
            return 0;
        }
    }
    std::fprintf(stderr, "qvl 0.0.7: the script runner is not built yet; only -v works.\n");
    return 0;
}
