// Program entry of the coordinator executable.
#include "QvlMain/QvlRunModes.h"

int main(int argc, char** argv) { return Qvl::runProgram(argc, argv); }
