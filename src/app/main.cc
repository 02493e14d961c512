/*
 * Passes the command line to runMain() and exits with its result.
 */
#include "app/run.h"

int main(int argc, char** argv) { return vexlor::runMain(argc, argv); }
